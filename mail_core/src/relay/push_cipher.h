#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QString>

#include <stdexcept>
#include <utility>
#include <vector>

namespace olvik {

// A push payload that could not be opened. The message is one of the five
// fixed texts of PushCipher::open, so the caller can tell an unreadable push
// from other faults; what() is "PushCipherException: " and the message.
class PushCipherException : public std::runtime_error {
public:
  explicit PushCipherException(QString message);
  const QString &message() const { return m_message; }

private:
  QString m_message;
};

// The text fields of an opened push, in the order the relay wrote them.
using PushFields = std::vector<std::pair<QString, QString>>;

// Opens the encrypted part of a push message with the installation's push
// content key (AES-256-GCM; the relay seals with the same key and label).
// A plain value; open() finishes without suspending, on the caller's thread.
class PushCipher {
public:
  static constexpr qsizetype keyLength = 32;
  static constexpr qsizetype nonceLength = 12;
  static constexpr qsizetype tagLength = 16;
  // The associated data both sides bind every payload to.
  static constexpr QByteArrayView associatedData{"olvik.push.v1"};

  // Throws std::invalid_argument when the key is not 32 bytes long.
  explicit PushCipher(QByteArray key);

  // A fresh push content key from the system's secure random source.
  static QByteArray newKey();

  // Decodes base64 of nonce | ciphertext | tag, verifies and decrypts it and
  // returns the text entries of the JSON object inside. Fails with
  // PushCipherException: "не base64", "слишком коротко", "не тот ключ или
  // данные испорчены", "внутри не JSON", "внутри не объект". Nothing of the
  // plaintext is used unless the tag verified.
  QCoro::Task<PushFields> open(QString payload) const;

private:
  QByteArray m_key;
};

} // namespace olvik
