// An image drawn over the whole widget at an opacity that a property animation can drive;
// writing the opacity raises the view above its siblings.
//
//   auto* image_view = new vell::AnimationImageView(parent);
//   image_view->SetImage(page);
//   auto* fade = new QPropertyAnimation(image_view, "opacity", image_view);
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_ANIMATION_IMAGE_VIEW_H_
#define SDK_SRC_VIEW_BASE_ANIMATION_IMAGE_VIEW_H_

#include <QFrame>
#include <QImage>

namespace vell {

class AnimationImageView : public QFrame {
  Q_OBJECT
  Q_PROPERTY(double opacity READ Opacity WRITE SetOpacity)

 public:
  explicit AnimationImageView(QWidget* parent = nullptr);

  double Opacity() const { return opacity_; }
  // Stores the opacity, raises the view and repaints.
  void SetOpacity(double opacity);

  const QImage& Image() const { return image_; }
  // A null image draws nothing. Repaints.
  void SetImage(const QImage& image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_ = 1.0;
  QImage image_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_ANIMATION_IMAGE_VIEW_H_
