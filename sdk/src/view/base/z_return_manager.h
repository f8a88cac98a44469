// The process-wide stack of popups on screen, each with the name of the method that closes it
// ("hide" for the message box). A widget registered twice stands twice; Unregister removes a
// widget only while it is on top. Nothing in the library reads the stack yet; a back or escape
// action would invoke the top entry's method.
//
//   vell::ZReturnManager::Instance()->Register(this, "hide");
//   vell::ZReturnManager::Instance()->Unregister(this);
//
// Instance() is a function-local static, destroyed at exit. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_Z_RETURN_MANAGER_H_
#define SDK_SRC_VIEW_BASE_Z_RETURN_MANAGER_H_

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QWidget;

namespace vell {

class ZReturnManager : public QObject {
  Q_OBJECT

 public:
  static ZReturnManager* Instance();

  void Register(QWidget* widget, const QString& method);
  void Unregister(QWidget* widget);

  const QList<QWidget*>& Stack() const { return stack_; }
  // The method name registered for `widget`, empty when there is none.
  QString MethodOf(QWidget* widget) const { return names_.value(widget); }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ZReturnManager();
  ~ZReturnManager() override;

  QMap<QWidget*, QString> names_;
  QList<QWidget*> stack_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_RETURN_MANAGER_H_
