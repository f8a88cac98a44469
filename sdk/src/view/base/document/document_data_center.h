// Where captured documents enter the classroom model.
//
//   DocumentDataCenter::Instance()->Start();   // view controller, Qt main thread
//   connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, ...);
//
// For every record the app-base facade announces (sigNewDocument, connected directly, so the
// handler runs on the device service client's document poll thread) each page is decoded at
// full size, given a new document id, registered with the metadata registry and written to the
// disk cache through the memory cache (waited for); then one vell::Document is built and
// emitted with ReceivedDocument, from that thread. Receivers on the main thread get it queued.
// A page that does not decode stays in its document with an empty image. Lazy singleton.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_DATA_CENTER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_DATA_CENTER_H_

#include <QImage>
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <string>

#include "app_base/DocumentData.h"
#include "view/base/document/document.h"

namespace vell {

class DocumentDataCenter : public QObject {
  Q_OBJECT

 public:
  static DocumentDataCenter* Instance();
  static DocumentDataCenter* InstanceIfExists();

  // Connects the facade's documents, then registers the codecs on a detached thread.
  void Start();
  void Stop();

  // Takes in one batch; an empty one does nothing. Pages decoded on the JPEG path give their
  // bytes over: the record's page is left with empty bytes.
  void OnNewDocument(vell_app::Documents& documents);

  // One page of a record: the decoded image (null when it does not decode) and, for a JPEG
  // page that decoded, its encoded bytes (taken from `page`). Any input is safe: no byte past
  // the page's own is read.
  static QImage DecodePage(pilot::SDocumentPage& page, const std::string& item_id,
                           const std::string& task_id, std::string* received_bytes);

  ~DocumentDataCenter() override;

 signals:
  void ReceivedDocument(std::shared_ptr<vell::Document> document);

 private:
  DocumentDataCenter();

  QMetaObject::Connection connection_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_DATA_CENTER_H_
