/*
 * Exercises SecretServiceVault against the session's Secret Service through libsecret. The tests
 * cover the store, read, replace and delete cycle, entries kept apart by their full target name,
 * lookup by the "target" attribute alone, and length and NUL limits that leave the previous entry
 * in place. They also cover concurrent threads, a locked default collection, and a session with no
 * reachable service. Each id carries the process id. The locked test leaves the default collection
 * locked, and the no-bus test expects every call to fail, so both depend on the environment they
 * run in.
 */
#include "platform/secret_vault.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>
#include <thread>
#include <vector>

namespace orvex::client::platform {
namespace {

// Unique per test so runs never see each other's entries.
std::string id(const std::string& name) { return "vault-test-" + name + "-" + std::to_string(::getpid()); }

TEST(SecretVault, StoreReadReplaceDelete) {
  SecretServiceVault vault;
  const auto client = id("cycle");
  auto missing = vault.read(client);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);
  // contains returns an expected result, which compares equal to false only when it succeeded with
  // false.
  EXPECT_EQ(vault.contains(client), false);

  ASSERT_TRUE(vault.store(client, "first secret"));
  EXPECT_EQ(vault.read(client).value(), std::optional<std::string>("first secret"));
  EXPECT_EQ(vault.contains(client), true);
  // A longer id sharing the prefix is not found, so names are matched whole.
  EXPECT_EQ(vault.contains(client + "x"), false) << "the target name matches whole";
  ASSERT_TRUE(vault.store(client, "second ş€𝄞"));
  EXPECT_EQ(vault.read(client).value(), std::optional<std::string>("second ş€𝄞"));

  ASSERT_TRUE(vault.store(client, ""));
  // Storing an empty secret succeeds, yet reads back as none, the same as a missing entry.
  EXPECT_EQ(vault.read(client).value(), std::nullopt) << "an empty secret reads as none";

  ASSERT_TRUE(vault.remove(client));
  EXPECT_FALSE(vault.read(client).value());
  EXPECT_EQ(vault.contains(client), false);
  EXPECT_TRUE(vault.remove(client)) << "deleting a missing entry succeeds";
}

TEST(SecretVault, EntriesAreKeptApartByTheirFullTargetName) {
  SecretServiceVault vault;
  const auto a = id("a");
  ASSERT_TRUE(vault.store(a, "secret-a"));
  ASSERT_TRUE(vault.store(a + "b", "secret-ab"));
  // An empty id is an entry of its own, apart from both others.
  ASSERT_TRUE(vault.store("", "secret-empty-id"));
  EXPECT_EQ(vault.read(a).value(), std::optional<std::string>("secret-a"));
  EXPECT_EQ(vault.read(a + "b").value(), std::optional<std::string>("secret-ab"));
  EXPECT_EQ(vault.read("").value(), std::optional<std::string>("secret-empty-id"));
  ASSERT_TRUE(vault.remove(a));
  EXPECT_EQ(vault.read(a + "b").value(), std::optional<std::string>("secret-ab"));
  EXPECT_TRUE(vault.remove(a + "b") && vault.remove(""));
}

TEST(SecretVault, EntryIsFoundByItsTargetNameAlone) {
  SecretServiceVault vault;
  const auto client = id("target");
  ASSERT_TRUE(vault.store(client, "by-target"));
  // The table has no destroy functions, so it frees none of the inserted strings, and target must
  // outlive the search.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  const auto target = vault_target_name(client);
  EXPECT_EQ(target, "client_credential:" + client + ".ai.brel.client");
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  GError* error = nullptr;
  // A null service makes libsecret use the default one. SECRET_SEARCH_ALL returns every match, so
  // a count of 1 also shows that the stores left no duplicate item.
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(g_list_length(items), 1u);
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  EXPECT_TRUE(vault.remove(client));
}

TEST(SecretVault, LimitsAreCheckedBeforeAnyWrite) {
  SecretServiceVault vault;
  const auto client = id("limits");
  // 1280 ASCII characters are accepted and 1281 are refused, so the boundary is 1280 UTF-16 units.
  EXPECT_TRUE(vault.store(client, std::string(1280, 'x')));
  EXPECT_EQ(vault.store(client, std::string(1281, 'x')).error(),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  // 640 characters outside the basic plane take 1280 UTF-16 units: at the limit.
  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "𝄞";
  EXPECT_TRUE(vault.store(client, astral));
  EXPECT_FALSE(vault.store(client, astral + "x"));
  // Reading the astral value back after the refused store shows that the refusal wrote nothing.
  EXPECT_EQ(vault.read(client).value(), std::optional<std::string>(astral));

  // 513 - 18 + 1 = 496 characters; 18 is the length of "client_credential:".
  const std::string long_id(513 - 18 + 1, 'i');
  EXPECT_EQ(vault.store(long_id, "s").error(), "Attribute 'user' is longer than platform limit of 513 chars");
  // read refuses the oversized id with the same message instead of reporting no entry.
  EXPECT_EQ(vault.read(long_id).error(), "Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_FALSE(vault.remove(long_id));
  EXPECT_TRUE(vault.remove(client));
}

TEST(SecretVault, NulCharactersAreRefusedNotTruncated) {
  SecretServiceVault vault;
  const auto client = id("nul");
  ASSERT_TRUE(vault.store(client, "kept"));
  // std::string with an explicit length keeps the NUL. Both the id and the secret are refused
  // rather than cut at the NUL, and "kept" survives.
  EXPECT_FALSE(vault.store(client + std::string("\0x", 2), "other"));
  EXPECT_FALSE(vault.store(client, std::string("a\0b", 3)));
  EXPECT_EQ(vault.read(client).value(), std::optional<std::string>("kept"));
  EXPECT_TRUE(vault.remove(client));
}

TEST(SecretVault, ConcurrentCallsOnDistinctEntries) {
  SecretServiceVault vault;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // 8 threads each run 5 store-and-read rounds on their own id. Failures are counted in an atomic
  // instead of asserted inside the threads, and each read must return the value that same thread
  // just stored.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const auto client = id("burst" + std::to_string(t));
      for (int round = 0; round < 5; ++round) {
        const auto secret = "s" + std::to_string(t) + "-" + std::to_string(round);
        if (!vault.store(client, secret)) ++failures;
        auto read = vault.read(client);
        if (!read || *read != secret) ++failures;
      }
      if (!vault.remove(client)) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// Runs last in the keyring run: it locks the default collection.
TEST(SecretVaultZLocked, LockedCollectionIsAStorageFailure) {
  SecretServiceVault vault;
  const auto client = id("locked");
  ASSERT_TRUE(vault.store(client, "before lock"));
  GError* error = nullptr;
  // Loads the collections so the default alias can be resolved, then locks that collection through
  // the service.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  g_list_free(objects);

  // The entry is still found while locked, but writing to it fails with the storage-failure
  // prefix. The entry is left behind, locked.
  EXPECT_EQ(vault.contains(client), true) << "a locked entry is there without unlocking it";
  auto stored = vault.store(client, "after lock");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().starts_with("Platform secure storage failure: ")) << stored.error();
  g_object_unref(collection);
  g_object_unref(service);
}

TEST(SecretVaultNoBus, EveryCallSaysStorageIsOutOfReach) {
  SecretServiceVault vault;
  // This prefix differs from the locked case's "Platform secure storage failure: ", which
  // separates an unreachable service from a refused call.
  const std::string prefix = "Couldn't access platform secure storage: ";
  auto read = vault.read("c1");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with(prefix)) << read.error();
  auto stored = vault.store("c1", "secret");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().starts_with(prefix)) << stored.error();
  auto removed = vault.remove("c1");
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with(prefix)) << removed.error();
  auto found = vault.contains("c1");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with(prefix)) << found.error();
}

}  // namespace
}  // namespace orvex::client::platform
