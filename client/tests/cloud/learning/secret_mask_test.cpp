// Credentials masked in file texts, and code and prose left alone.
#include <gtest/gtest.h>

#include "cloud/learning/secret_files.hpp"
#include "cloud/learning/secret_mask.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

TEST(SecretMaskTest, MasksCredentials) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DB_PASSWORD=hunter2\nHOST=db\n", "DB_PASSWORD=<redacted>\nHOST=db\n"},
      {"export GITHUB_TOKEN=abc123\n", "export GITHUB_TOKEN=<redacted>\n"},
      {"  api_key: s3cr3t\n", "  api_key: <redacted>\n"},
      {R"({"password": "p@ss", "user": "me"})", R"({"password": "<redacted>", "user": "me"})"},
      {"client_secret = 'xyz'  # note", "client_secret = '<redacted>'  # note"},
      {"url = postgres://admin:pw@db:5432/x", "url = postgres://<redacted>@db:5432/x"},
      {"Authorization: Bearer eyJhbGciOi.J9x-y_z", "Authorization: Bearer <redacted>"},
      {"key sk-abcdefghijklmnopqrstuvwx end", "key <redacted> end"},
      {"ghp_0123456789abcdefghijABCDEFGHIJ", "<redacted>"},
      {"id AKIAABCDEFGHIJKLMNOP.", "id <redacted>."},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nAAAA\n-----END RSA PRIVATE KEY-----\n",
       "-----BEGIN RSA PRIVATE KEY-----\n<redacted>\n-----END RSA PRIVATE KEY-----\n"},
      {"-----BEGIN PRIVATE KEY-----\nMIIE", "-----BEGIN PRIVATE KEY-----\n<redacted>\n"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(mask_secrets(text), masked) << text;
}

TEST(SecretMaskTest, LeavesCodeAndProseAlone) {
  const std::vector<std::string> kept = {
      "password = input('Password: ')\n",
      "if token == expected:\n",
      "token = os.environ[\"TOKEN\"]\n",
      "the password policy says: be long\n",
      "https://example.com/path?q=1\n",
      "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
      "task-runner sk-short\n",
      "Türkçe metin: şifre yok\n",
      "",
  };
  for (const auto& text : kept) EXPECT_EQ(mask_secrets(text), text) << text;
}

TEST(SecretMaskTest, HostileTextStaysValidAndLinear) {
  const std::string huge(256 << 10, '=');
  EXPECT_EQ(mask_secrets(huge).size(), huge.size());
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "password=\"ş\" ";
  const std::string masked = mask_secrets(many);
  EXPECT_TRUE(text::is_valid_utf8(masked));
  EXPECT_EQ(masked.find("ş"), std::string::npos);
}

TEST(SecretFilesTest, CredentialFilesByName) {
  for (const char* path : {".env", ".env.local", "config/.envrc", "server.pem", "TLS/Server.KEY", "id_rsa",
                           "keys/id_ed25519.pub", "cert.p12", "cert.pfx", ".npmrc", ".netrc", ".git-credentials",
                           "aws/credentials", "gcp-credentials.json", "home/.ssh/config", ".orvex/policy.toml",
                           "secrets.yaml"}) {
    EXPECT_TRUE(is_secret_bearing(path)) << path;
  }
  for (const char* path : {"README.md", "src/env.py", "keyboard.py", "docs/pem_format.md", "src/identity.ts",
                           "monkey.rs", "ssh/notes.txt"}) {
    EXPECT_FALSE(is_secret_bearing(path)) << path;
  }
}

}  // namespace
}  // namespace orvex::client::cloud
