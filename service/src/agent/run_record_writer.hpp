// The agent's writes to one run's record: top-level keys through the run book,
// with the activity steps kept here and sent whole with every change.
#pragma once

#include <cstdint>
#include <string>

#include "scenario.hpp"

namespace orvex::service {

// Activity states the front end knows: running, done; anything else failed.
inline constexpr const char* kStepRunning = "sürüyor";
inline constexpr const char* kStepDone = "oldu";
inline constexpr const char* kStepFailed = "olmadı";
inline constexpr const char* kStepCancelled = "iptal edildi";

// Named apart from the state's RunRecord: two classes of one name in one
// namespace would share their inline members in the linked program.
class RunRecordWriter {
 public:
  RunRecordWriter(RunBook& book, std::string run_id) : book_(book), run_id_(std::move(run_id)) {}

  void set(const Json& fields);
  // The fields, and the activity step: the last step of that "ad" is updated,
  // else a step is added.
  void apply(const RecordChange& change);
  // Adds a step; its "sira", by which it is marked later.
  std::uint64_t add_step(const std::string& ad, const std::string& durum, Json fields = Json::object());
  void mark_step(std::uint64_t sira, const std::string& durum, Json fields = Json::object());
  // Every step still running gets `durum`, written with `fields`.
  void close(const std::string& durum, Json fields);

 private:
  void write_with_steps(Json fields);

  RunBook& book_;
  std::string run_id_;
  Json steps_ = Json::array();
};

}  // namespace orvex::service
