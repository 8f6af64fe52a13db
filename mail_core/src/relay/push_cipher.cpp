/*
 * Opens AES-256-GCM sealed push payloads and returns the string fields of the JSON object inside.
 * open() runs in a fixed order: decode base64, split by length, decrypt into a wiping buffer,
 * check the tag, and only then parse. Bad payloads raise PushCipherException, while failures of
 * OpenSSL calls themselves raise a plain std::runtime_error, so callers can tell the two apart.
 */
#include "relay/push_cipher.h"

#include "util/strict_base64.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace olvik {

namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Holds plaintext that has not been verified yet and wipes it when it goes.
class WipedBuffer {
public:
  // The bytes start uninitialised, so only the length reported by the decryption calls may be
  // read. Copying is disabled so that no second buffer escapes the wipe.
  explicit WipedBuffer(qsizetype size) : m_bytes(size, Qt::Uninitialized) {}
  ~WipedBuffer() { OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size())); }
  WipedBuffer(const WipedBuffer &) = delete;
  WipedBuffer &operator=(const WipedBuffer &) = delete;
  unsigned char *data() { return reinterpret_cast<unsigned char *>(m_bytes.data()); }
  QByteArray &bytes() { return m_bytes; }

private:
  QByteArray m_bytes;
};

[[noreturn]] void openSslFailure(const char *step) {
  throw std::runtime_error(std::string("Ошибка шифрования OpenSSL: ") + step);
}

const unsigned char *bytesOf(QByteArrayView view) { return reinterpret_cast<const unsigned char *>(view.data()); }

} // namespace

// The base class is built before m_message, so the text is still intact when what() is composed
// and is moved only afterwards.
PushCipherException::PushCipherException(QString message)
    : std::runtime_error(("PushCipherException: " + message).toStdString()), m_message(std::move(message)) {}

PushCipher::PushCipher(QByteArray key) : m_key(std::move(key)) {
  if (m_key.size() != keyLength)
    throw std::invalid_argument(
        QStringLiteral("Ключ пуша — %1 байта, а не %2").arg(keyLength).arg(m_key.size()).toStdString());
}

QByteArray PushCipher::newKey() {
  QByteArray key(keyLength, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())) != 1)
    throw std::runtime_error("Не удалось получить случайные байты для ключа пуша");
  return key;
}

QCoro::Task<PushFields> PushCipher::open(QString payload) const {
  const std::optional<QByteArray> decoded = decodeBase64Strict(payload.toLatin1());
  // toLatin1 maps anything outside Latin-1 to "?", which base64 refuses too.
  if (!decoded) throw PushCipherException(QStringLiteral("не base64"));
  // The views below point into decoded, which must outlive them. The shortest accepted input is 12
  // + 16 = 28 bytes; its ciphertext is empty, so even with a valid tag it ends as "внутри не
  // JSON".
  const QByteArrayView sealed(*decoded);
  if (sealed.size() < nonceLength + tagLength) throw PushCipherException(QStringLiteral("слишком коротко"));

  const QByteArrayView nonce = sealed.first(nonceLength);
  const QByteArrayView tag = sealed.last(tagLength);
  const QByteArrayView ciphertext = sealed.sliced(nonceLength, sealed.size() - nonceLength - tagLength);

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) openSslFailure("EVP_CIPHER_CTX_new");
  // This call only selects the cipher. The nonce length has to be set before the second init loads
  // the key and nonce.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
    openSslFailure("EVP_DecryptInit_ex");
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceLength), nullptr) != 1)
    openSslFailure("EVP_CTRL_GCM_SET_IVLEN");
  if (EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(m_key), bytesOf(nonce)) != 1)
    openSslFailure("EVP_DecryptInit_ex");
  int written = 0;
  // A null output pointer marks the input as associated data. It must be fed before any
  // ciphertext, and a label differing from the sealing side's makes the tag check fail.
  if (EVP_DecryptUpdate(context.get(), nullptr, &written, bytesOf(associatedData), int(associatedData.size())) != 1)
    openSslFailure("EVP_DecryptUpdate (AAD)");

  WipedBuffer plain(ciphertext.size());
  int plainLength = 0;
  if (!ciphertext.isEmpty()) {
    if (EVP_DecryptUpdate(context.get(), plain.data(), &plainLength, bytesOf(ciphertext), int(ciphertext.size())) != 1)
      openSslFailure("EVP_DecryptUpdate");
  }
  // The control call takes a non-const pointer, hence a copy of the tag.
  QByteArray expectedTag = tag.toByteArray();
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength), expectedTag.data()) != 1)
    openSslFailure("EVP_CTRL_GCM_SET_TAG");
  int finalLength = 0;
  // The tag is compared here. Until this succeeds the contents of plain are unverified, so nothing
  // above may read them. The failure is reported as a bad payload because a wrong key and altered
  // data look the same.
  if (EVP_DecryptFinal_ex(context.get(), plain.data() + plainLength, &finalLength) != 1)
    throw PushCipherException(QStringLiteral("не тот ключ или данные испорчены"));
  plainLength += finalLength;

  // nlohmann checks UTF-8 inside strings and refuses any other stray byte, so
  // one parse covers both the encoding and the syntax. It would skip a leading
  // byte-order mark, which strict UTF-8 JSON text does not allow.
  const std::string_view text(plain.bytes().constData(), size_t(plainLength));
  if (text.starts_with("\xEF\xBB\xBF")) throw PushCipherException(QStringLiteral("внутри не JSON"));
  // The last argument turns parse exceptions off, so bad input comes back as a discarded value.
  // The ordered variant keeps the keys as written, where the default json type would sort them.
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) throw PushCipherException(QStringLiteral("внутри не JSON"));
  if (!value.is_object()) throw PushCipherException(QStringLiteral("внутри не объект"));

  PushFields fields;
  for (const auto &[key, item] : value.items()) {
    // Values of other types are skipped without an error: {"a":"x","n":1} yields just the pair a,
    // x.
    if (!item.is_string()) continue;
    const auto &itemText = item.get_ref<const std::string &>();
    fields.emplace_back(QString::fromStdString(key), QString::fromUtf8(itemText.data(), qsizetype(itemText.size())));
  }
  co_return fields;
}

} // namespace olvik
