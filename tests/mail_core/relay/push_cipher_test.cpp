/*
 * Seals small JSON payloads with test helpers, opens them through PushCipher and compares the
 * resulting fields or failure message. The expectations fix a sequence of gates: base64 decoding,
 * minimum length, authentication under key and label, JSON parsing, then the check for an object.
 * A payload must pass each gate to reach the next, so its message shows how far it got. Opening is
 * asynchronous and is driven to completion by await.
 */
#include "relay/push_cipher.h"

#include "support/coro_test.h"
#include "support/push_seal.h"

#include <gtest/gtest.h>

#include <stdexcept>

using olvik::test::await;

namespace olvik {
namespace {

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kNonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");

// Returns the sealed bytes before base64, under a fixed nonce, so a test can alter one known
// position and encode the result itself.
QByteArray sealRaw(const QByteArray &plain, const QByteArray &key = kKey,
                   QByteArrayView label = PushCipher::associatedData, const QByteArray &nonce = kNonce) {
  return test::sealPushRaw(plain, key, label, nonce);
}

QString seal(const QByteArray &plain, const QByteArray &key = kKey, QByteArrayView label = PushCipher::associatedData) {
  return test::sealPush(plain, key, label);
}

// The message of the PushCipherException that opening the payload raises.
QString failureOf(const QString &payload, const QByteArray &key = kKey) {
  // A wrong key length throws std::invalid_argument from the constructor, which this handler lets
  // through, so callers must pass 32 bytes.
  try {
    await(PushCipher(key).open(payload));
  } catch (const PushCipherException &e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("PushCipherException: ") + e.message());
    return e.message();
  }
  // Equals none of the expected messages, so a payload that opens by mistake fails its row.
  return QStringLiteral("(opened)");
}

// Only top-level strings survive: the nested "k":"v" is dropped with its object, not flattened.
// The kept keys are not alphabetical; sorting would give accountId, title, type.
TEST(PushCipher, opensTextEntriesInTheObjectsOrderAndDropsOtherValues) {
  const QString payload = seal(R"({"type":"mail","n":3,"accountId":"a1","x":null,"ok":true,
                                   "list":["s"],"obj":{"k":"v"},"title":"Привет"})");
  const PushFields fields = await(PushCipher(kKey).open(payload));
  const PushFields expected{{"type", "mail"}, {"accountId", "a1"}, {"title", "Привет"}};
  EXPECT_EQ(fields, expected);
}

TEST(PushCipher, openFailuresCarryTheirFixedMessages) {
  QByteArray flipped = sealRaw(R"({"type":"mail"})");
  // The nonce fills bytes 0 to 11, so index 14 is the third ciphertext byte. XOR guarantees a
  // changed value whatever was there.
  flipped[14] = char(flipped[14] ^ 0x01);
  QByteArray flippedTag = sealRaw(R"({"type":"mail"})");
  // The last byte belongs to the 16-byte tag that follows the ciphertext.
  flippedTag[flippedTag.size() - 1] = char(flippedTag.back() ^ 0x80);
  QByteArray flippedNonce = sealRaw(R"({"type":"mail"})");
  flippedNonce[0] = char(flippedNonce[0] ^ 0x01);
  QByteArray otherKey = kKey;
  // The first byte of kKey is 00, so this makes a different key of valid length; writing detaches
  // the copy and leaves kKey intact.
  otherKey[0] = 'x';

  struct Row {
    const char *name;
    QString payload;
    QString message;
  };
  // Nonce and tag take 12 + 16 = 28 bytes, hence the 27 and 28 boundary: 28 arbitrary bytes reach
  // authentication, while a sealed empty plaintext passes it and stops at JSON. Thirty 0xfb bytes
  // encode without padding, leaving the - and _ characters as the sole reason for refusal. The
  // other label also has 13 bytes, so its content matters, not its length.
  const Row rows[] = {
      {"not base64 at all", "%%%", "не base64"},
      {"URL-safe alphabet", QString::fromLatin1(QByteArray(30, char(0xfb)).toBase64(QByteArray::Base64UrlEncoding)),
       "не base64"},
      {"missing padding", QString::fromLatin1(QByteArray(29, 'a').toBase64()).chopped(2), "не base64"},
      {"white space inside", seal("{}").insert(8, u'\n'), "не base64"},
      {"non-Latin text", QStringLiteral("ключ"), "не base64"},
      {"empty text", QString(), "слишком коротко"},
      {"27 bytes", QString::fromLatin1(QByteArray(27, 'a').toBase64()), "слишком коротко"},
      {"28 random bytes", QString::fromLatin1(QByteArray(28, 'a').toBase64()), "не тот ключ или данные испорчены"},
      {"28 bytes sealed: empty plaintext", seal(""), "внутри не JSON"},
      {"other key", seal("{}", otherKey), "не тот ключ или данные испорчены"},
      {"other label", seal("{}", kKey, "olvik.push.v2"), "не тот ключ или данные испорчены"},
      {"no label", seal("{}", kKey, ""), "не тот ключ или данные испорчены"},
      {"flipped ciphertext bit", QString::fromLatin1(flipped.toBase64()), "не тот ключ или данные испорчены"},
      {"flipped tag bit", QString::fromLatin1(flippedTag.toBase64()), "не тот ключ или данные испорчены"},
      {"flipped nonce bit", QString::fromLatin1(flippedNonce.toBase64()), "не тот ключ или данные испорчены"},
      {"invalid UTF-8", seal("{\"t\":\"\xff\"}"), "внутри не JSON"},
      {"UTF-8 surrogate", seal("{\"t\":\"\xed\xa0\x80\"}"), "внутри не JSON"},
      {"byte-order mark", seal("\xef\xbb\xbf{}"), "внутри не JSON"},
      {"trailing garbage", seal("{} x"), "внутри не JSON"},
      {"array", seal(R"(["mail"])"), "внутри не объект"},
      {"text", seal(R"("mail")"), "внутри не объект"},
      {"null", seal("null"), "внутри не объект"},
  };
  for (const Row &row : rows) EXPECT_EQ(failureOf(row.payload), row.message) << row.name;
}

TEST(PushCipher, emptyObjectOpensToNoFields) { EXPECT_TRUE(await(PushCipher(kKey).open(seal("{}"))).empty()); }

TEST(PushCipher, refusesKeysOfAnyOtherLengthWithoutShowingThem) {
  for (const int length : {0, 16, 31, 33}) {
    const QByteArray key(length, 'k');
    try {
      PushCipher cipher(key);
      // Non-fatal, so the remaining lengths are still tried.
      ADD_FAILURE() << "accepted a key of " << length << " bytes";
    } catch (const std::invalid_argument &e) {
      // Exact equality leaves room for the length alone, such as 16, and none for key bytes.
      EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Ключ пуша — 32 байта, а не %1").arg(length));
    }
  }
}

TEST(PushCipher, newKeysAreThirtyTwoFreshBytesThatOpenPayloads) {
  const QByteArray a = PushCipher::newKey();
  const QByteArray b = PushCipher::newKey();
  EXPECT_EQ(a.size(), 32);
  EXPECT_NE(a, b);
  const PushFields fields = await(PushCipher(a).open(seal(R"({"k":"v"})", a)));
  EXPECT_EQ(fields, (PushFields{{"k", "v"}}));
}

// The label is authenticated with every payload, so changing it makes existing ones unreadable.
// The bounds admit 0x21 to 0x7e, excluding spaces and a stray terminating zero.
TEST(PushCipher, labelIsThirteenAsciiBytes) {
  EXPECT_EQ(PushCipher::associatedData.size(), 13);
  for (const char c : PushCipher::associatedData) EXPECT_TRUE(c > 0x20 && c < 0x7f);
}

} // namespace
} // namespace olvik
