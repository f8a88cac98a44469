// The placeholder page shown for a document that failed: its document id and the image
// resource it is loaded from. The document resources register the page under these names; the
// captured-document view fetches it by the id. Constant from load on; any thread may read them.
#ifndef SDK_SRC_VIEW_BASE_FAILED_DOCUMENT_H_
#define SDK_SRC_VIEW_BASE_FAILED_DOCUMENT_H_

#include <string>

namespace vell {

extern const std::string kFailedDocumentId;
extern const std::string kFailedDocumentImage;

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_FAILED_DOCUMENT_H_
