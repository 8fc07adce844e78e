// Tests of the permission prompters: FixedPrompter and the BridgePrompter.
#include "permission/permission_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

// Keeps every emitted event line.
class RecordingSink final : public protocol::EventSink {
 public:
  // Appends under the mutex and wakes every waiter, so wait_for re-checks the count after each
  // emitted line.
  void emit(std::string line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  // Returns a copy taken under the lock, so a test can inspect lines while prompter threads keep
  // emitting.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  // Waits (at most 5 s) until `n` lines were emitted.
  bool wait_for(std::size_t n) {
    // The predicate form re-checks the size after spurious wake-ups; the result is false when 5 s
    // pass without reaching `n`.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return lines_.size() >= n; });
  }

 private:
  // Mutable so the const readers lines() and count() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Maps a WaitResult to one string so tests compare with EXPECT_EQ. The PromptAnswer value Closed
// reads "Closed", while the channel's own Closed alternative reads "channel Closed". Any
// alternative not matched here reads "Cancelled".
std::string answer_name(const WaitResult<PromptAnswer>& result) {
  if (const auto* answer = std::get_if<PromptAnswer>(&result)) {
    switch (*answer) {
      case PromptAnswer::Allow: return "Allow";
      case PromptAnswer::Deny: return "Deny";
      case PromptAnswer::Busy: return "Busy";
      case PromptAnswer::Closed: return "Closed";
    }
  }
  if (std::holds_alternative<Closed>(result)) return "channel Closed";
  if (std::holds_alternative<TimedOut>(result)) return "TimedOut";
  return "Cancelled";
}

// The answer that is ready at once, without waiting.
std::string immediate(PendingAnswer& pending) {
  // A zero deadline with no cancel token returns only an answer that is already set; otherwise it
  // returns TimedOut.
  return answer_name(pending.wait(deadline_after_ms(0), nullptr));
}

// A 5 s bound turns a missing answer into a TimedOut failure instead of a hung test.
std::string within_5s(PendingAnswer& pending) {
  return answer_name(pending.wait(deadline_after(5s), nullptr));
}

// Sets every optional field; these exact values reappear in the expected event text in the
// record-order test.
PromptRequest full_request(std::string command_id = "c1", std::string request_id = "r1") {
  PromptRequest request;
  request.command_id = std::move(command_id);
  request.request_id = std::move(request_id);
  request.command_type = "terminal.run";
  request.paths = {"sub", "sub/x y.txt"};
  request.detail = "terminal.run sub, sub/x y.txt";
  request.reason = "danger_pattern";
  request.command_text = "rm -rf build";
  request.cwd = "sub";
  request.risk_class = "danger";
  request.category = protocol::PermissionCategory::Exec;
  return request;
}

// Leaves the optional fields at their defaults, which the event renders as null, with `paths`
// rendered as [].
PromptRequest bare_request(std::string command_id = "c1", std::string request_id = "r1") {
  PromptRequest request;
  request.command_id = std::move(command_id);
  request.request_id = std::move(request_id);
  request.command_type = "file.read";
  request.detail = "file.read ";
  request.category = protocol::PermissionCategory::FsRead;
  return request;
}

// Accepts the prefix followed by exactly 26 characters of the Crockford base32 alphabet, which
// leaves out I, L, O and U. For example, "prm_" plus 26 characters is 30 characters, matching the
// size check in the record-order test.
bool is_ulid_id(const std::string& id, std::string_view prefix) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (id.size() != prefix.size() + 26 || !id.starts_with(prefix)) return false;
  for (char c : id.substr(prefix.size()))
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

// Yields "" for a line that does not parse or has no `data`, so an id taken before any event
// matches no question.
std::string prompt_id_of(const std::string& event_line) {
  const auto event = protocol::parse_line(event_line);
  if (!event || !event->contains("data")) return "";
  return (*event)["data"].value("prompt_id", "");
}

// Builds the client's reply as a single JSON line; `run_id` is null, as in the events.
std::string response_line(const std::string& prompt_id, const std::string& command_id,
                          const std::string& decision) {
  return protocol::Json{{"v", "0.1"},
              {"kind", "permission_response"},
              {"prompt_id", prompt_id},
              {"command_id", command_id},
              {"decision", decision},
              {"run_id", nullptr}}
      .dump();
}

// Each test gets a fresh sink and bridge. The bridge is held by shared_ptr so tests can destroy it
// while a PendingAnswer is still alive.
class BridgePrompterTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<BridgePrompter> bridge_ = std::make_shared<BridgePrompter>(sink_);

  // The prompt id of the latest event.
  std::string last_prompt_id() const {
    // Reads the prompt id of the newest emitted event, or "" when nothing has been emitted yet.
    const auto lines = sink_->lines();
    return lines.empty() ? "" : prompt_id_of(lines.back());
  }
  // Answers the newest question. `command_id` must be the question's own, because a reply with
  // another command id is ignored.
  void answer_last(const std::string& decision, const std::string& command_id = "c1") {
    bridge_->handle_line(response_line(last_prompt_id(), command_id, decision));
  }
};

// ---- FixedPrompter ----

TEST(FixedPrompter, AnswersAtOnceWithItsModeAndEmitsNothing) {
  // A FixedPrompter never reaches the sink; it answers every prompt with its mode.
  const struct {
    PermissionMode mode;
    const char* expected;
  } cases[] = {{PermissionMode::Allow, "Allow"}, {PermissionMode::Deny, "Deny"}};
  for (const auto& c : cases) {
    FixedPrompter prompter(c.mode);
    // Two answers stay unread in each round, so a FixedPrompter has no busy slot: the second
    // question is not Busy.
    for (int i = 0; i < 3; ++i) {  // every question, also while another is unanswered
      PendingAnswer first = prompter.prompt(full_request());
      PendingAnswer second = prompter.prompt(bare_request("c2"));
      EXPECT_EQ(immediate(first), c.expected);
      EXPECT_EQ(immediate(second), c.expected);
    }
  }
}

TEST(FixedPrompter, ModeNames) {
  EXPECT_EQ(permission_mode_name(PermissionMode::Allow), "Allow");
  EXPECT_EQ(permission_mode_name(PermissionMode::Deny), "Deny");
  EXPECT_EQ(permission_mode_name(PermissionMode::Bridge), "Bridge");
}

// ---- The permission.request event ----

TEST_F(BridgePrompterTest, EventLineHasTheRecordOrderAndAllElevenDataKeys) {
  // The prompt id is random, so each expected line is split into the text before and after it.
  const struct {
    const char* name;
    PromptRequest request;
    const char* data_before_prompt_id;
    const char* data_after_prompt_id;
  } cases[] = {
      {"every optional value present", full_request("c1", "r1"),
       R"({"command_id":"c1","command_text":"rm -rf build","command_type":"terminal.run",)"
       R"("cwd":"sub","detail":"terminal.run sub, sub/x y.txt","paths":["sub","sub/x y.txt"],)"
       R"("permission":"exec","prompt_id":")",
       R"(","reason":"danger_pattern","risk_class":"danger","run_id":null})"},
      {"optional values absent", bare_request("c1", "r1"),
       R"({"command_id":"c1","command_text":null,"command_type":"file.read","cwd":null,)"
       R"("detail":"file.read ","paths":[],"permission":"fs.read","prompt_id":")",
       R"(","reason":null,"risk_class":null,"run_id":null})"},
  };
  // `seq` counts events across both cases on the same bridge, so the second case expects 2.
  int seq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingAnswer pending = bridge_->prompt(c.request);
    ASSERT_EQ(sink_->count(), static_cast<std::size_t>(++seq));
    const std::string line = sink_->lines().back();
    const auto event = protocol::parse_line(line);
    ASSERT_TRUE(event.has_value()) << line;
    const auto response_id = (*event)["response_id"].get<std::string>();
    const auto prompt_id = (*event)["data"]["prompt_id"].get<std::string>();
    EXPECT_TRUE(is_ulid_id(response_id, "res_")) << response_id;
    EXPECT_TRUE(is_ulid_id(prompt_id, "prm_")) << prompt_id;
    EXPECT_EQ(prompt_id.size(), 30U);
    // The whole line is compared: the envelope keys keep a fixed order, the data keys are sorted,
    // absent optionals are null, and an empty path list is [].
    EXPECT_EQ(line, R"({"v":"0.1","kind":"event","response_id":")" + response_id +
                        R"(","request_id":"r1","command_id":"c1","event":"permission.request",)"
                        R"("seq":)" + std::to_string(seq) + R"(,"data":)" +
                        c.data_before_prompt_id + prompt_id + c.data_after_prompt_id + "}");
    // Answering frees the slot; without it, the next case's prompt would be Busy and emit nothing.
    answer_last("deny");
    EXPECT_EQ(immediate(pending), "Deny");
  }
}

TEST(PermissionRequestData, HasElevenSortedKeys) {
  // Calls the data builder directly; its keys come out sorted whatever order the request fields
  // have.
  const protocol::Json data = permission_request_data(bare_request(), "prm_X");
  std::vector<std::string> keys;
  for (const auto& [key, value] : data.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"command_id", "command_text", "command_type", "cwd",
                                            "detail", "paths", "permission", "prompt_id",
                                            "reason", "risk_class", "run_id"}));
  EXPECT_TRUE(data["run_id"].is_null());
  EXPECT_EQ(data["prompt_id"], "prm_X");
}

// ---- Questions and answers ----

TEST_F(BridgePrompterTest, MatchingResponsesAnswerAndSeqCountsEvents) {
  EXPECT_FALSE(bridge_->has_pending_prompt());
  PendingAnswer first = bridge_->prompt(bare_request());
  EXPECT_TRUE(bridge_->has_pending_prompt());
  // "allow_once" answers Allow, and the slot is free again as soon as the response is handled,
  // before the waiter reads.
  answer_last("allow_once");
  EXPECT_FALSE(bridge_->has_pending_prompt());
  EXPECT_EQ(within_5s(first), "Allow");

  PendingAnswer second = bridge_->prompt(bare_request("c2"));
  answer_last("deny", "c2");
  EXPECT_EQ(within_5s(second), "Deny");

  const auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ((*protocol::parse_line(lines[0]))["seq"], 1);
  EXPECT_EQ((*protocol::parse_line(lines[1]))["seq"], 2);
  // Each event carries a new prompt id, so a reply to an old question cannot match a new one.
  EXPECT_NE(prompt_id_of(lines[0]), prompt_id_of(lines[1]));
}

TEST_F(BridgePrompterTest, SecondQuestionIsBusyWithoutEventAndFirstStaysAnswerable) {
  PendingAnswer first = bridge_->prompt(bare_request("c1"));
  const std::string first_id = last_prompt_id();
  {
    // While a question is outstanding, another prompt is answered Busy at once and emits no event.
    PendingAnswer busy = bridge_->prompt(full_request("c2"));
    EXPECT_EQ(immediate(busy), "Busy");
    PendingAnswer dropped_busy = bridge_->prompt(full_request("c3"));
  }  // dropping busy answers must not withdraw the first question
  // One line only: neither Busy prompt emitted anything.
  EXPECT_EQ(sink_->count(), 1U);
  EXPECT_TRUE(bridge_->has_pending_prompt());
  bridge_->handle_line(response_line(first_id, "c1", "allow_once"));
  EXPECT_EQ(within_5s(first), "Allow");

  PendingAnswer third = bridge_->prompt(bare_request("c4"));
  ASSERT_EQ(sink_->count(), 2U);
  // Busy prompts consume no seq, so the next real event is number 2.
  EXPECT_EQ((*protocol::parse_line(sink_->lines().back()))["seq"], 2);  // busy answers took no seq
  answer_last("deny", "c4");
  EXPECT_EQ(within_5s(third), "Deny");
}

TEST_F(BridgePrompterTest, NonMatchingResponsesChangeNothing) {
  PendingAnswer pending = bridge_->prompt(bare_request("c1"));
  const std::string id = last_prompt_id();
  // Each line is well-formed JSON that must match nothing. The cases are a wrong command id or
  // prompt id, a decision in another case or with another name, a wrong kind, a missing field, a
  // non-string decision, a null prompt id, and non-object JSON. Unlike a malformed line, none of
  // these closes the channel.
  const std::string ignored[] = {
      response_line(id, "c2", "allow_once"),
      response_line(id + "X", "c1", "allow_once"),
      response_line(id, "c1", "Allow_once"),
      response_line(id, "c1", "ALLOW_ONCE"),
      response_line(id, "c1", "DENY"),
      response_line(id, "c1", "allow"),
      response_line(id, "c1", "allow_always"),
      R"({"kind":"permission_request","prompt_id":")" + id +
          R"(","command_id":"c1","decision":"allow_once"})",
      R"({"kind":"permission_response","command_id":"c1","decision":"allow_once"})",
      R"({"kind":"permission_response","prompt_id":")" + id + R"(","decision":"allow_once"})",
      R"({"kind":"permission_response","prompt_id":")" + id + R"(","command_id":"c1"})",
      R"({"kind":"permission_response","prompt_id":")" + id +
          R"(","command_id":"c1","decision":true})",
      R"({"kind":"permission_response","prompt_id":null,"command_id":"c1","decision":"deny"})",
      R"(["permission_response"])",
      R"("permission_response")",
  };
  for (const std::string& line : ignored) {
    bridge_->handle_line(line);
    EXPECT_TRUE(bridge_->has_pending_prompt()) << line;
  }
  // The question survived every ignored line, so waiting 20 ms ends in TimedOut.
  EXPECT_EQ(answer_name(pending.wait(deadline_after_ms(20), nullptr)), "TimedOut");
  EXPECT_EQ(sink_->count(), 1U);  // no line is ever written in reply
}

// ---- Giving up withdraws the question ----

enum class GiveUp { Timeout, Cancel, Drop };

// The waiting side gives up on `pending` in the given way.
std::string give_up(GiveUp how, std::optional<PendingAnswer>& pending) {
  // The waiter abandons its question by timing out, by being cancelled, or by destroying its
  // PendingAnswer unread.
  switch (how) {
    case GiveUp::Timeout: return answer_name(pending->wait(deadline_after_ms(10), nullptr));
    case GiveUp::Cancel: {
      CancelToken token;
      // The token may be cancelled before or during the wait; either way the expected outcome is
      // Cancelled. The jthread joins when the case block ends.
      std::jthread canceller([token] { token.cancel(); });
      return answer_name(pending->wait(deadline_after(5s), &token));
    }
    // Destroys the PendingAnswer without waiting; the bridge must still withdraw the question.
    case GiveUp::Drop: pending.reset(); return "dropped";
  }
  return "";
}

TEST_F(BridgePrompterTest, GivingUpWithdrawsTheQuestionAndALateAnswerIsIgnored) {
  const struct {
    const char* name;
    GiveUp how;
    const char* result;
  } cases[] = {{"ask timeout", GiveUp::Timeout, "TimedOut"},
               {"cancellation", GiveUp::Cancel, "Cancelled"},
               {"dropped unanswered", GiveUp::Drop, "dropped"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held in an optional so the Drop case can destroy it mid-test.
    std::optional<PendingAnswer> abandoned(bridge_->prompt(bare_request("c1")));
    const std::string abandoned_id = last_prompt_id();
    EXPECT_EQ(give_up(c.how, abandoned), c.result);
    EXPECT_FALSE(bridge_->has_pending_prompt());

    // The reply arrives after the question was withdrawn, so it must neither answer anything nor
    // fill the empty slot.
    bridge_->handle_line(response_line(abandoned_id, "c1", "allow_once"));  // late: ignored
    PendingAnswer next = bridge_->prompt(bare_request("c2"));
    EXPECT_TRUE(bridge_->has_pending_prompt());
    // The old prompt id still matches nothing once a new question holds the slot.
    bridge_->handle_line(response_line(abandoned_id, "c1", "allow_once"));  // not for `next`
    EXPECT_TRUE(bridge_->has_pending_prompt());
    answer_last("deny", "c2");
    EXPECT_EQ(within_5s(next), "Deny");
  }
}

// A question that gave up after the slot moved on to another question leaves
// the other one in place.
TEST_F(BridgePrompterTest, GivingUpLateDoesNotWithdrawALaterQuestion) {
  std::optional<PendingAnswer> first(bridge_->prompt(bare_request("c1")));
  // close(false) answers the first question Closed and frees the slot. Dropping `first` afterwards
  // must withdraw only its own question, not `second`.
  bridge_->close(false);  // answers the first one, which is never read
  PendingAnswer second = bridge_->prompt(bare_request("c2"));
  const std::string second_id = last_prompt_id();
  first.reset();
  EXPECT_TRUE(bridge_->has_pending_prompt());
  bridge_->handle_line(response_line(second_id, "c2", "allow_once"));
  EXPECT_EQ(within_5s(second), "Allow");
}

TEST_F(BridgePrompterTest, MovingAPendingAnswerKeepsTheQuestion) {
  std::optional<PendingAnswer> source(bridge_->prompt(bare_request("c1")));
  // After a move, only the destination owns the question, so destroying the source leaves it
  // pending.
  PendingAnswer moved(std::move(*source));
  source.reset();  // the moved-from shell must not withdraw
  EXPECT_TRUE(bridge_->has_pending_prompt());
  answer_last("allow_once");
  EXPECT_EQ(within_5s(moved), "Allow");
}

// ---- Closing ----

TEST_F(BridgePrompterTest, ClosingAnswersThePendingQuestionClosed) {
  // A malformed line, close(false) and close(true) each answer the pending question Closed; only
  // the final close also refuses later questions.
  const struct {
    const char* name;
    std::function<void(BridgePrompter&)> close;
    bool later_questions_asked;
  } cases[] = {
      {"malformed line", [](BridgePrompter& b) { b.handle_line("{\"kind\":"); }, true},
      {"non-final close", [](BridgePrompter& b) { b.close(false); }, true},
      {"final close", [](BridgePrompter& b) { b.close(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects per case, because a final close is permanent.
    sink_ = std::make_shared<RecordingSink>();
    bridge_ = std::make_shared<BridgePrompter>(sink_);
    PendingAnswer pending = bridge_->prompt(bare_request("c1"));
    c.close(*bridge_);
    EXPECT_FALSE(bridge_->has_pending_prompt());
    EXPECT_EQ(within_5s(pending), "Closed");

    PendingAnswer later = bridge_->prompt(bare_request("c2"));
    if (c.later_questions_asked) {
      EXPECT_EQ(sink_->count(), 2U);
      EXPECT_TRUE(bridge_->has_pending_prompt());
      answer_last("allow_once", "c2");
      EXPECT_EQ(within_5s(later), "Allow");
    } else {
      // After a final close, a prompt is answered Closed at once and emits nothing.
      EXPECT_EQ(immediate(later), "Closed");
      EXPECT_EQ(sink_->count(), 1U);
      EXPECT_FALSE(bridge_->has_pending_prompt());
      PendingAnswer again = bridge_->prompt(full_request("c3"));
      EXPECT_EQ(immediate(again), "Closed");
      EXPECT_EQ(sink_->count(), 1U);
    }
  }
}

TEST_F(BridgePrompterTest, ClosingWithoutAQuestionOnlyMattersWhenFinal) {
  // With nothing pending, close(false) and a non-JSON line leave no trace: the next prompt still
  // emits event number 1.
  bridge_->close(false);
  bridge_->handle_line("not json");
  PendingAnswer asked = bridge_->prompt(bare_request());
  EXPECT_EQ(sink_->count(), 1U);
  EXPECT_EQ((*protocol::parse_line(sink_->lines().back()))["seq"], 1);
  answer_last("allow_once");
  EXPECT_EQ(within_5s(asked), "Allow");

  // A final close with nothing pending still refuses every later prompt.
  bridge_->close(true);
  PendingAnswer refused = bridge_->prompt(bare_request());
  EXPECT_EQ(immediate(refused), "Closed");
  EXPECT_EQ(sink_->count(), 1U);
}

TEST_F(BridgePrompterTest, DestroyedBridgeClosesThePendingQuestion) {
  PendingAnswer pending = bridge_->prompt(bare_request());
  // The PendingAnswer outlives the bridge, and destroying the bridge answers it Closed.
  bridge_.reset();
  EXPECT_EQ(within_5s(pending), "Closed");
  std::optional<PendingAnswer> dropped(std::move(pending));
  // Destroying the answer after the bridge is gone must not touch freed state.
  dropped.reset();  // withdrawing from a bridge that is gone is harmless
}

// ---- Concurrency ----

// Many questions at once: exactly one event, every other one Busy; the one
// asked is answered by its response.
TEST_F(BridgePrompterTest, ConcurrentQuestionsEmitExactlyOneEvent) {
  // Twelve threads over ten rounds on one bridge, so seq and the event count grow by one per
  // round.
  constexpr int kThreads = 12;
  for (int round = 0; round < 10; ++round) {
    // `start` releases every thread together to force contention. `asked` ensures every prompt has
    // returned, so the Busy answers are already settled before the reply is sent.
    std::latch start(kThreads);
    std::latch asked(kThreads);
    std::vector<std::string> answers(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          PendingAnswer pending = bridge_->prompt(bare_request("c" + std::to_string(i)));
          asked.count_down();
          answers[i] = within_5s(pending);
        });
      }
      asked.wait();
      // Waits for this round's single event before reading it.
      ASSERT_TRUE(sink_->wait_for(round + 1));
      const auto event = protocol::parse_line(sink_->lines().back());
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ((*event)["seq"], round + 1);
      // The winning thread is unknown, so the reply copies the command id from the event envelope.
      bridge_->handle_line(response_line((*event)["data"]["prompt_id"].get<std::string>(),
                                         (*event)["command_id"].get<std::string>(), "allow_once"));
    }
    // The answers vector is read only after the threads joined at the end of the block above.
    int allowed = 0, busy = 0;
    for (const std::string& answer : answers) {
      allowed += answer == "Allow";
      busy += answer == "Busy";
    }
    EXPECT_EQ(allowed, 1) << "round " << round;
    EXPECT_EQ(busy, kThreads - 1) << "round " << round;
    EXPECT_EQ(sink_->count(), static_cast<std::size_t>(round + 1));
    EXPECT_FALSE(bridge_->has_pending_prompt());
  }
}

// An answer racing the give-up: whichever wins, the slot ends empty and the
// next question is asked normally.
TEST_F(BridgePrompterTest, AnswersRacingTimeoutsAndCancelsLeaveTheSlotEmpty) {
  // Even rounds race a timeout and odd rounds race a cancel, each against a reply on another
  // thread.
  for (int round = 0; round < 200; ++round) {
    const bool by_cancel = round % 2 == 1;
    const std::string command_id = "c" + std::to_string(round);
    PendingAnswer pending = bridge_->prompt(bare_request(command_id));
    const std::string line = response_line(last_prompt_id(), command_id, "allow_once");
    CancelToken token;
    std::latch start(2);
    std::string result;
    {
      // The answerer and the waiting thread leave the latch together, so the reply and the give-up
      // overlap.
      std::jthread answerer([&] {
        start.arrive_and_wait();
        bridge_->handle_line(line);
      });
      std::jthread canceller([&] {
        if (by_cancel) token.cancel();
      });
      start.arrive_and_wait();
      // Timeout rounds use deadlines of 0 to 350 µs (50 µs × round % 8), so some expire before the
      // reply and some after.
      const Deadline deadline = by_cancel ? deadline_after(5s) : deadline_after(50us * (round % 8));
      result = answer_name(pending.wait(deadline, &token));
    }
    const std::string gave_up = by_cancel ? "Cancelled" : "TimedOut";
    // Either outcome is valid, but the slot must end empty, or the next round's prompt would be
    // Busy.
    ASSERT_TRUE(result == "Allow" || result == gave_up) << result;
    ASSERT_FALSE(bridge_->has_pending_prompt()) << "round " << round << ": " << result;
  }
  PendingAnswer next = bridge_->prompt(bare_request("last"));
  EXPECT_TRUE(bridge_->has_pending_prompt());
  // 200 rounds plus this prompt give 201 events, showing no round left the slot occupied.
  EXPECT_EQ(sink_->count(), 201U);
}

// A final close racing many questions: nobody hangs, every answer is Busy or
// Closed, at most one event, and nothing is asked afterwards.
TEST_F(BridgePrompterTest, FinalCloseRacingQuestions) {
  for (int round = 0; round < 20; ++round) {
    // A new bridge per round, because the final close below is permanent.
    sink_ = std::make_shared<RecordingSink>();
    bridge_ = std::make_shared<BridgePrompter>(sink_);
    constexpr int kThreads = 8;
    // One extra participant, so the main thread's close starts together with the prompts.
    std::latch start(kThreads + 1);
    std::vector<std::string> answers(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          PendingAnswer pending = bridge_->prompt(bare_request("c" + std::to_string(i)));
          answers[i] = within_5s(pending);
        });
      }
      start.arrive_and_wait();
      // Races the prompts. The jthreads join at the end of the block, and each waits at most 5 s.
      bridge_->close(true);
    }
    for (const std::string& answer : answers)
      ASSERT_TRUE(answer == "Busy" || answer == "Closed") << answer;
    // At most one event: only a prompt that took the slot before the close can have emitted one.
    EXPECT_LE(sink_->count(), 1U);
    EXPECT_FALSE(bridge_->has_pending_prompt());
    const std::size_t events = sink_->count();
    // After the race the bridge stays closed: Closed at once, and no new event.
    PendingAnswer after = bridge_->prompt(bare_request());
    EXPECT_EQ(immediate(after), "Closed");
    EXPECT_EQ(sink_->count(), events);
  }
}

}  // namespace
}  // namespace orvex::runtime
