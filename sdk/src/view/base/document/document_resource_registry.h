// The built-in pages the document views show beside captured ones, by resource id: each id
// with the Qt resource path of its image. Entries are never removed. Lazy singleton; any thread
// may call (one mutex).
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_RESOURCE_REGISTRY_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_RESOURCE_REGISTRY_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vell {

struct DocumentResourceID {
  std::string id;    // also the page's document id
  std::string path;  // the Qt resource path of the image
};

class DocumentResourceRegistry {
 public:
  static DocumentResourceRegistry* Instance();
  static DocumentResourceRegistry* InstanceIfExists();

  // Stores the resource unless its id is registered already (then false, nothing changed).
  bool Add(const std::string& id, const std::string& path);

  ~DocumentResourceRegistry();

 private:
  DocumentResourceRegistry();

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<DocumentResourceID>> resources_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_RESOURCE_REGISTRY_H_
