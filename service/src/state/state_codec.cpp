/*
 * Turns the persisted part of the state into one JSON document and back. Users, clients and
 * workspaces are written as arrays of records that carry their own id. Tokens, runs and candidates
 * are objects keyed by token digest or id. decode_state rebuilds every map and rejects the
 * document unless its format equals kFormat. Only StateData is covered, so ServiceState's e-mail
 * codes and issued-code list are never written.
 */
#include "state/state_codec.hpp"

namespace orvex::service {

namespace {

// decode_state refuses any document whose format is not this value.
constexpr int kFormat = 1;

Json encode_user(const UserRecord& user) {
  // The scrypt cost is a three-element array [n, r, p], read back by position, so the defaults are
  // stored as [16384, 8, 1]; salt and hash stay hex.
  return Json{{"id", user.id},
              {"email", user.email},
              {"salt", user.password.salt_hex},
              {"hash", user.password.hash_hex},
              {"scrypt", {user.password.cost.n, user.password.cost.r, user.password.cost.p}},
              {"email_verified", user.email_verified}};
}

UserRecord decode_user(const Json& json) {
  const Json& cost = json.at("scrypt");
  return UserRecord{json.at("id").get<std::string>(), json.at("email").get<std::string>(),
                    PasswordHash{json.at("salt").get<std::string>(), json.at("hash").get<std::string>(),
                                 PasswordCost{cost.at(0).get<std::uint64_t>(), cost.at(1).get<std::uint64_t>(),
                                              cost.at(2).get<std::uint64_t>()}},
                    json.at("email_verified").get<bool>()};
}

Json encode_client(const ClientRecord& client) {
  // Only the credential's digest is kept; a missing label is written as null and read back as
  // nullopt.
  return Json{{"id", client.id},
              {"user_id", client.user_id},
              {"credential_sha256", client.credential_digest},
              {"device_label", client.device_label ? Json(*client.device_label) : Json(nullptr)},
              {"status", client.status}};
}

ClientRecord decode_client(const Json& json) {
  const Json& label = json.at("device_label");
  return ClientRecord{json.at("id").get<std::string>(), json.at("user_id").get<std::string>(),
                      json.at("credential_sha256").get<std::string>(),
                      label.is_null() ? std::nullopt : std::optional<std::string>(label.get<std::string>()),
                      json.at("status").get<std::string>()};
}

Json encode_workspace(const WorkspaceRecord& workspace) {
  return Json{{"id", workspace.id},
              {"user_id", workspace.user_id},
              {"display_name", workspace.display_name},
              {"conversation_turns", workspace.conversation_turns}};
}

WorkspaceRecord decode_workspace(const Json& json) {
  return WorkspaceRecord{json.at("id").get<std::string>(), json.at("user_id").get<std::string>(),
                         json.at("display_name").get<std::string>(),
                         json.at("conversation_turns").get<std::uint64_t>()};
}

// Writes records in map key order and drops the map key, because each record holds its own id.
template <typename Record, typename Encode>
Json encode_all(const std::map<std::string, Record>& records, Encode encode) {
  Json list = Json::array();
  for (const auto& [id, record] : records) list.push_back(encode(record));
  return list;
}

}  // namespace

Json encode_state(const StateData& data) {
  Json tokens = Json::object();
  for (const auto& [digest, user_id] : data.token_users) tokens[digest] = user_id;
  Json runs = Json::object();
  // Each run keeps its owner beside the record body, the same JSON that get_run returns.
  for (const auto& [id, run] : data.runs) runs[id] = Json{{"user_id", run.user_id}, {"record", run.body}};
  Json candidates = Json::object();
  for (const auto& [id, candidate] : data.candidates) {
    // A candidate's id lives only in the object key; decode_state copies it back into the record.
    candidates[id] = Json{{"user_id", candidate.user_id}, {"body", candidate.body}};
  }
  return Json{{"format", kFormat},
              {"users", encode_all(data.users, encode_user)},
              {"tokens", tokens},
              {"clients", encode_all(data.clients, encode_client)},
              {"workspaces", encode_all(data.workspaces, encode_workspace)},
              {"runs", runs},
              {"candidates", candidates}};
}

std::expected<StateData, std::string> decode_state(const Json& document) {
  // Any missing key or wrong type throws a Json exception, which is turned below into one error
  // text, so nothing partly decoded is returned.
  try {
    if (document.at("format") != kFormat) return std::unexpected(std::string("unknown state file format"));
    StateData data;
    for (const Json& user : document.at("users")) {
      UserRecord record = decode_user(user);
      // When an id repeats within an array, the last record read wins.
      data.users[record.id] = std::move(record);
    }
    for (const auto& [digest, user_id] : document.at("tokens").items()) {
      data.token_users[digest] = user_id.get<std::string>();
    }
    for (const Json& client : document.at("clients")) {
      ClientRecord record = decode_client(client);
      data.clients[record.id] = std::move(record);
    }
    for (const Json& workspace : document.at("workspaces")) {
      WorkspaceRecord record = decode_workspace(workspace);
      data.workspaces[record.id] = std::move(record);
    }
    for (const auto& [id, run] : document.at("runs").items()) {
      data.runs[id] = RunRecord{run.at("user_id").get<std::string>(), run.at("record")};
    }
    for (const auto& [id, candidate] : document.at("candidates").items()) {
      data.candidates[id] = CandidateRecord{id, candidate.at("user_id").get<std::string>(), candidate.at("body")};
    }
    return data;
  } catch (const Json::exception& error) {
    return std::unexpected(std::string("malformed state file: ") + error.what());
  }
}

}  // namespace orvex::service
