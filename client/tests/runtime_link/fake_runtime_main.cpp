// A scriptable stand-in for orvex-runtime: it reads request lines on stdin
// and answers them in the shapes its mode names, including the broken ones
// the real runtime never produces. Modes (comma-separated, from
// ORVEX_FAKE_RUNTIME_MODE):
//   silent        never answer anything
//   wrong-id      answer with another request_id
//   malformed     print a line that is not JSON before each answer
//   bad-utf8      print a line that is not valid UTF-8 before each answer
//   flood         print 20000 output events before each answer
//   no-success    answer without "success"
//   die-on-second exit without answering at the second request
//   ignore-eof    keep running (and ignore SIGTERM) after the end of input
//   prompt        raise a permission prompt for each non-probe request and
//                 answer with the decision received
//   slow          wait 200 ms before each answer
// ORVEX_FAKE_RUNTIME_ARGS: a file that receives the command line, one
// argument per line.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::set<std::string> modes() {
  std::set<std::string> out;
  const char* text = std::getenv("ORVEX_FAKE_RUNTIME_MODE");
  std::stringstream stream(text == nullptr ? "" : text);
  for (std::string item; std::getline(stream, item, ',');) out.insert(item);
  return out;
}

void emit(const json& value) { std::cout << value.dump() << "\n" << std::flush; }

json response_to(const json& request, const std::set<std::string>& mode) {
  json out{{"kind", "response"}, {"v", "0.1"}, {"request_id", request.value("request_id", "")},
           {"command_id", request.value("command_id", "")}, {"result", {{"echo", request.value("params", json())}}}};
  if (!mode.contains("no-success")) out["success"] = true;
  if (mode.contains("wrong-id")) out["request_id"] = out["request_id"].get<std::string>() + "-other";
  return out;
}

// Raises a prompt and waits for its answer; the decision, or "" at the end.
std::string ask(const json& request, int number) {
  const std::string prompt_id = "prm_" + std::to_string(number);
  emit({{"kind", "event"}, {"event", "permission.request"}, {"command_id", request.value("command_id", "")},
        {"data",
         {{"prompt_id", prompt_id}, {"command_id", request.value("command_id", "")}, {"permission", "fs.read"},
          {"command_type", request.value("type", "")}, {"paths", json::array({"a.txt"})}, {"run_id", nullptr}}}});
  for (std::string line; std::getline(std::cin, line);) {
    json answer = json::parse(line, nullptr, false);
    if (answer.is_object() && answer.value("kind", "") == "permission_response" &&
        answer.value("prompt_id", "") == prompt_id) {
      return answer.value("decision", "");
    }
  }
  return "";
}

void answer(const json& request, const std::set<std::string>& mode, int number) {
  if (mode.contains("silent")) return;
  if (mode.contains("slow")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (mode.contains("malformed")) std::cout << "this is not json\n" << std::flush;
  if (mode.contains("bad-utf8")) std::cout << "{\"kind\":\"\xff\"}\n" << std::flush;
  if (mode.contains("flood")) {
    const std::string event = json{{"kind", "event"}, {"event", "process.output"}, {"data", {{"chunk", "x"}}}}.dump();
    for (int i = 0; i < 20000; ++i) std::cout << event << "\n";
    std::cout << std::flush;
  }
  json out = response_to(request, mode);
  const bool probe = request.value("command_id", "").rfind("cmd_ready", 0) == 0;
  if (mode.contains("prompt") && !probe) out["result"]["decision"] = ask(request, number);
  emit(out);
}

}  // namespace

int main(int argc, char** argv) {
  const auto mode = modes();
  if (const char* args_file = std::getenv("ORVEX_FAKE_RUNTIME_ARGS")) {
    std::ofstream out(args_file);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  if (mode.contains("ignore-eof")) ::signal(SIGTERM, SIG_IGN);
  int number = 0;
  for (std::string line; std::getline(std::cin, line);) {
    json request = json::parse(line, nullptr, false);
    if (!request.is_object() || request.value("kind", "") != "request") continue;
    ++number;
    if (mode.contains("die-on-second") && number == 2) return 3;
    answer(request, mode, number);
  }
  if (mode.contains("ignore-eof")) {
    while (true) ::pause();
  }
  return 0;
}
