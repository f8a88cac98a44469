// The document poll (kind 1): four workers on the document connection fetch captured
// documents with GetCapturedDocument, mark their capture tasks done and hand them to the
// event hub, whose on_documents entry several workers may call at overlapping times.
//
//   auto documents = std::make_shared<pilot::ZGetDocThreads>(control_id, document_connection);
//   documents->Start();
//   documents->AddPending(task_count);  // one per document the capture will deliver
//
// Owned by std::shared_ptr; Start and Stop as for every poll thread (ZThreadBase). The
// pending count is consumed per document received; the workers wait again once it is 0.
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZGETDOCTHREADS_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZGETDOCTHREADS_H_

#include <pilot_types_v2_types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pilot_types.h"
#include "thread/ZThreadBase.h"

namespace pilot {

class ZGetDocThreads : public ZThreadBase {
 public:
  static constexpr int kWorkerCount = 4;
  static constexpr int32_t kDefaultInterval = 200;

  ZGetDocThreads(const std::string& name,
                 std::shared_ptr<ZClient> client,
                 int32_t mode = kThreadModeOnDemand,
                 int32_t interval = kDefaultInterval);
  ~ZGetDocThreads() override;

  // Starts the four workers unless they run; unlike the base, keeps the pending count.
  void Start() override;
  void Stop() override;

  // The client record of a wire document. The page image bytes are moved out of
  // `document`, not copied; of each QR code only the text and the polygon are kept.
  static SDocumentInfo ConvertDocument(pilot_types_v2::Document* document);

 protected:
  void DoWork() override;
  void Run() override;

 private:
  void JoinWorkers();

  std::vector<std::unique_ptr<std::thread>> workers_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZGETDOCTHREADS_H_
