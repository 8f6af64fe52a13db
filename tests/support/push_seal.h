/*
 * Seals test payloads with OpenSSL's EVP interface. The steps follow the order GCM needs: key and
 * nonce, then the label, then the plaintext, and the tag only after finalising. With the default
 * nonce, equal inputs give equal bytes, so results are repeatable.
 */
#pragma once

#include "relay/push_cipher.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

namespace olvik::test {

inline const QByteArray kPushTestNonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");

// nonce | AES-256-GCM ciphertext | tag, as the relay seals a push.
inline QByteArray sealPushRaw(const QByteArray &plain, const QByteArray &key,
                              QByteArrayView label = PushCipher::associatedData,
                              const QByteArray &nonce = kPushTestNonce) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  auto u = [](auto *p) { return reinterpret_cast<unsigned char *>(const_cast<char *>(p)); };
  int n = 0;
  // OpenSSL reads 32 key bytes and 12 nonce bytes through these bare pointers, whatever the
  // arrays' sizes, so callers must pass those lengths.
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key.data()), u(nonce.data())), 1);
  // A null output buffer marks the label as associated data: the tag covers it, but it is not part
  // of the output.
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), nullptr, &n, u(label.data()), int(label.size())), 1);
  QByteArray out = nonce;
  QByteArray cipher(plain.size() + 16, '\0');
  int len = 0;
  if (!plain.isEmpty()) {
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), u(cipher.data()), &len, u(plain.data()), int(plain.size())), 1);
  }
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), u(cipher.data() + len), &n), 1);
  // Five plain bytes give 12 + 5 + 16 = 33 in all; an empty text gives 28.
  out += cipher.left(len + n);
  QByteArray tag(16, '\0');
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
  return out + tag;
}

// The base64 text of a sealed push, as it travels in the "enc" entry.
inline QString sealPush(const QByteArray &plain, const QByteArray &key,
                        QByteArrayView label = PushCipher::associatedData) {
  return QString::fromLatin1(sealPushRaw(plain, key, label).toBase64());
}

} // namespace olvik::test
