/*
 * Keeps the run's activity steps in steps_ and writes the whole array into the run record through
 * the run book on every step change, together with the top-level fields. A step's sira is its
 * 1-based position, so step n lives at steps_[n-1].
 */
#include "run_record_writer.hpp"

namespace orvex::service {

void RunRecordWriter::set(const Json& fields) { book_.update_run(run_id_, fields); }

void RunRecordWriter::apply(const RecordChange& change) {
  if (!change.activity) return set(change.fields);
  // The search runs from the end, so when several steps share an "ad", the newest one is updated.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if ((*step)["ad"] == change.activity->ad) {
      (*step)["durum"] = change.activity->durum;
      return write_with_steps(change.fields);
    }
  }
  add_step(change.activity->ad, change.activity->durum, change.fields);
}

std::uint64_t RunRecordWriter::add_step(const std::string& ad, const std::string& durum, Json fields) {
  const std::uint64_t sira = steps_.size() + 1;
  steps_.push_back(Json{{"sira", sira}, {"ad", ad}, {"durum", durum}});
  write_with_steps(std::move(fields));
  return sira;
}

void RunRecordWriter::mark_step(std::uint64_t sira, const std::string& durum, Json fields) {
  // An out-of-range sira changes no step, but the fields are still written.
  if (sira >= 1 && sira <= steps_.size()) steps_[sira - 1]["durum"] = durum;
  write_with_steps(std::move(fields));
}

void RunRecordWriter::close(const std::string& durum, Json fields) {
  for (Json& step : steps_) {
    if (step["durum"] == kStepRunning) step["durum"] = durum;
  }
  write_with_steps(std::move(fields));
}

void RunRecordWriter::write_with_steps(Json fields) {
  fields["activity_steps"] = steps_;
  book_.update_run(run_id_, fields);
}

}  // namespace orvex::service
