/*
 * Defines both strings once; the header's extern declarations give them external linkage.
 */
#include "view/base/failed_document.h"

namespace vell {

const std::string kFailedDocumentId = "failed_document";
const std::string kFailedDocumentImage = ":/resource/red_document_with_close.png";

}  // namespace vell
