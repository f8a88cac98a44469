// Makes the id of every new capture: 32 lower-case hexadecimal digits from a random UUID.
//
//   std::string capture_id = vell::CaptureIDGenerator::Instance()->Generate();
//
// The generator keeps only the id it handed out last; nothing checks ids for repeats.
// Ownership and threads: a lazy singleton (Instance), destroyed by the at-exit manager; used on
// the Qt main thread only (the capture sheets call it once per capture) and takes no lock.
#ifndef SDK_SRC_VIEW_BASE_CAPTURE_ID_GENERATOR_H_
#define SDK_SRC_VIEW_BASE_CAPTURE_ID_GENERATOR_H_

#include <string>

namespace vell {

template <typename T>
class LazyInstance;

class CaptureIDGenerator {
 public:
  static CaptureIDGenerator* Instance();
  static CaptureIDGenerator* InstanceIfExists();

  CaptureIDGenerator(const CaptureIDGenerator&) = delete;
  CaptureIDGenerator& operator=(const CaptureIDGenerator&) = delete;

  // A new capture id, which the generator also keeps as its last one.
  std::string Generate();

  // The id Generate handed out last; empty before the first.
  const std::string& last_id() const { return last_id_; }

 private:
  friend class LazyInstance<CaptureIDGenerator>;

  CaptureIDGenerator();
  ~CaptureIDGenerator();

  std::string last_id_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_CAPTURE_ID_GENERATOR_H_
