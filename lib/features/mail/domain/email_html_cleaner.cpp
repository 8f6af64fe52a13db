#include "features/mail/domain/email_html_cleaner.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace olvik {

// Named, so that the helpers stay apart from other files' in a batched build.
namespace html_cleaning {
namespace {

// Gumbo's own tree destruction recurses once per level, and a mail of nothing
// but unclosed "<div>"s is as deep as it is long. Its nodes therefore come
// from an arena that is dropped whole, and the tree is never destroyed node by
// node; the few buffers gumbo frees while parsing simply wait for the arena.
class Arena {
public:
  static void *allocate(void *self, size_t size) { return static_cast<Arena *>(self)->take(size); }
  static void release(void *, void *) {}

private:
  static constexpr size_t kBlockSize = 256 * 1024;

  void *take(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (size > kBlockSize / 4) {
      m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
      return m_blocks.back().get();
    }
    if (m_blocks.empty() || m_used + size > kBlockSize || m_current == nullptr) {
      m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
      m_current = m_blocks.back().get();
      m_used = 0;
    }
    void *taken = m_current + m_used;
    m_used += size;
    return taken;
  }

  std::vector<std::unique_ptr<std::byte[]>> m_blocks;
  std::byte *m_current = nullptr;
  size_t m_used = 0;
};

struct ParsedHtml {
  Arena arena;
  GumboOutput *output = nullptr;
};

std::unique_ptr<ParsedHtml> parse(const std::string &html) {
  auto parsed = std::make_unique<ParsedHtml>();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::allocate;
  options.deallocator = &Arena::release;
  options.userdata = &parsed->arena;
  // Parse errors are of no use here, and each one recorded costs memory.
  options.max_errors = 0;
  parsed->output = gumbo_parse_with_options(&options, html.data(), html.size());
  return parsed;
}

using Names = std::unordered_set<std::string_view>;

// Kept with their allowed attributes.
const Names kKeptElements = {
    "a",          "abbr",   "acronym", "address", "article", "aside",   "b",        "bdi",        "bdo",     "big",
    "blockquote", "br",     "caption", "center",  "cite",    "code",    "col",      "colgroup",   "dd",      "del",
    "details",    "dfn",    "div",     "dl",      "dt",      "em",      "fieldset", "figcaption", "figure",  "font",
    "footer",     "h1",     "h2",      "h3",      "h4",      "h5",      "h6",       "header",     "hgroup",  "hr",
    "i",          "img",    "ins",     "kbd",     "legend",  "li",      "main",     "mark",       "nav",     "ol",
    "p",          "pre",    "q",       "rp",      "rt",      "ruby",    "s",        "samp",       "section", "small",
    "span",       "strike", "strong",  "style",   "sub",     "summary", "sup",      "table",      "tbody",   "td",
    "tfoot",      "th",     "thead",   "time",    "tr",      "tt",      "u",        "ul",         "var",     "wbr"};

// Dropped with everything inside: what runs, embeds, loads, submits or
// belongs to the head. Every other element is unwrapped: its content stays,
// which for an object or applet is the fallback a browser shows without it.
const Names kDroppedElements = {"area",   "audio",    "base",   "canvas",  "datalist", "dialog",   "embed",
                                "frame",  "frameset", "iframe", "input",   "isindex",  "keygen",   "link",
                                "map",    "math",     "meta",   "noembed", "noframes", "noscript", "optgroup",
                                "option", "output",   "param",  "portal",  "script",   "select",   "source",
                                "svg",    "template", "title",  "track",   "video"};

const Names kAllowedAttributes = {"abbr",        "align",    "alt",     "axis",    "bgcolor", "border",  "cellpadding",
                                  "cellspacing", "char",     "charoff", "class",   "clear",   "color",   "colspan",
                                  "compact",     "datetime", "dir",     "face",    "frame",   "headers", "height",
                                  "hspace",      "id",       "lang",    "noshade", "nowrap",  "open",    "reversed",
                                  "rowspan",     "rules",    "scope",   "size",    "span",    "start",   "style",
                                  "summary",     "title",    "type",    "valign",  "value",   "vspace",  "width"};

const Names kVoidElements = {"br", "col", "hr", "img", "wbr"};

std::string_view nameOf(const GumboElement &element) {
  const char *name = gumbo_normalized_tagname(element.tag);
  return name ? std::string_view(name) : std::string_view();
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return asciiLower(a) == b; });
}

// The value as a browser's URL parser starts on it: leading and trailing
// controls and spaces dropped, tabs and line breaks removed anywhere.
std::string urlAsRead(std::string_view value) {
  while (!value.empty() && static_cast<unsigned char>(value.front()) <= 0x20) value.remove_prefix(1);
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20) value.remove_suffix(1);
  std::string read;
  read.reserve(value.size());
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') read += c;
  }
  return read;
}

// The URL's scheme in lower case, or "" for a relative URL.
std::string schemeOf(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char c = asciiLower(url[i]);
    const bool letter = c >= 'a' && c <= 'z';
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
    scheme += c;
  }
  return scheme;
}

bool isAllowedLink(std::string_view value) {
  const std::string url = urlAsRead(value);
  if (url.starts_with('#')) return true;
  const std::string scheme = schemeOf(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool isAllowedImageSource(std::string_view value) {
  const std::string url = urlAsRead(value);
  const std::string scheme = schemeOf(url);
  return scheme == "http" || scheme == "https" || scheme == "cid" || startsWithNoCase(url, "data:image/");
}

bool isRemote(std::string_view value) {
  const std::string scheme = schemeOf(urlAsRead(value));
  return scheme == "http" || scheme == "https";
}

// Writes the tree back as HTML, with an explicit stack: a mail's nesting has no
// bound that the thread's stack could take.
class Serializer {
public:
  Serializer(const QHash<QString, QString> &imageSources) : m_imageSources(imageSources) {
    // The cleaner runs until its output no longer changes: a source it wrote
    // in place of another must pass the next round as it stands.
    for (const QString &replacement : imageSources) m_replacements.insert(replacement.toStdString());
  }

  std::string run(const GumboNode *document, CleanedEmailHtml &found) {
    m_found = &found;
    m_found->remoteImages.clear();
    m_found->links.clear();
    m_out.clear();
    push(document);
    while (!m_stack.empty()) {
      Frame &top = m_stack.back();
      const GumboVector &children = childrenOf(*top.node);
      if (top.next < children.length) {
        const auto *child = static_cast<const GumboNode *>(children.data[top.next++]);
        visit(*child, top.rawText);
        continue;
      }
      const Frame done = top;
      m_stack.pop_back();
      if (done.kept) close(done);
    }
    for (CleanedLink &link : m_found->links) link.text = link.text.simplified();
    return std::move(m_out);
  }

private:
  struct Frame {
    const GumboNode *node;
    unsigned next = 0;
    bool kept = false;
    bool rawText = false;
    size_t contentStart = 0;
  };

  static const GumboVector &childrenOf(const GumboNode &node) {
    return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
  }

  void push(const GumboNode *node, bool kept = false, bool rawText = false) {
    m_stack.push_back({node, 0, kept, rawText, m_out.size()});
  }

  void visit(const GumboNode &node, bool inRawText) {
    switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      if (m_inLink) m_found->links.back().text += QString::fromUtf8(node.v.text.text);
      if (inRawText)
        writeStyleText(node.v.text.text);
      else
        writeEscaped(node.v.text.text, false);
      return;
    case GUMBO_NODE_ELEMENT: {
      const GumboElement &element = node.v.element;
      if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return;
      const std::string_view name = nameOf(element);
      if (kDroppedElements.contains(name)) return;
      if (!kKeptElements.contains(name)) {
        push(&node);
        return;
      }
      open(name, element);
      if (!kVoidElements.contains(name)) push(&node, true, name == "style");
      return;
    }
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_COMMENT:
    case GUMBO_NODE_TEMPLATE: return;
    }
  }

  void open(std::string_view name, const GumboElement &element) {
    m_out += '<';
    m_out += name;
    const bool link = name == "a";
    const bool image = name == "img";
    CleanedImage cleaned;
    std::string source;
    std::optional<std::string_view> href;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
      const std::string_view attributeName = attribute->name;
      std::string_view value = attribute->value;
      if (link && attributeName == "href") {
        if (!isAllowedLink(value)) value = "#";
        href = value;
      } else if (image && attributeName == "src") {
        if (!isAllowedImageSource(value) && !m_replacements.contains(std::string(value))) continue;
        source = value;
        // "CID:" names the same part as "cid:".
        const std::string read = urlAsRead(value);
        const QString key = schemeOf(read) == "cid"
                                ? QStringLiteral("cid:") + QString::fromUtf8(read.substr(4))
                                : QString::fromUtf8(value.data(), qsizetype(value.size())).trimmed();
        const auto replaced = m_imageSources.constFind(key);
        if (replaced != m_imageSources.cend()) source = replaced->toStdString();
        value = source;
      } else if (!kAllowedAttributes.contains(attributeName)) {
        continue;
      }
      if (image && attributeName == "width") cleaned.width = QString::fromUtf8(value.data(), qsizetype(value.size()));
      if (image && attributeName == "height") cleaned.height = QString::fromUtf8(value.data(), qsizetype(value.size()));
      m_out += ' ';
      m_out += attributeName;
      m_out += "=\"";
      writeEscaped(value, true);
      m_out += '"';
    }
    m_out += '>';
    if (image && !source.empty() && isRemote(source)) {
      cleaned.src = QString::fromUtf8(source.data(), qsizetype(source.size()));
      m_found->remoteImages.append(cleaned);
    }
    // Links cannot nest: the parser closes one before the next opens.
    if (link) {
      m_inLink = href.has_value();
      if (href) m_found->links.append({QString::fromUtf8(href->data(), qsizetype(href->size())), {}});
    }
  }

  void close(const Frame &frame) {
    const std::string_view name = nameOf(frame.node->v.element);
    if (name == "a") m_inLink = false;
    // The parser drops a line break right after "<pre>", so one that starts
    // the content needs another in front to survive being read again.
    if (name == "pre" && frame.contentStart < m_out.size() && m_out[frame.contentStart] == '\n')
      m_out.insert(frame.contentStart, 1, '\n');
    m_out += "</";
    m_out += name;
    m_out += '>';
  }

  void writeEscaped(std::string_view text, bool attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      switch (c) {
      case '&': m_out += "&amp;"; break;
      case '<': m_out += "&lt;"; break;
      case '>': m_out += "&gt;"; break;
      case '"':
        if (attribute)
          m_out += "&quot;";
        else
          m_out += c;
        break;
      case '\0': break;
      case '\r': m_out += '\n'; break;
      default:
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
          m_out += "&nbsp;";
          ++i;
        } else {
          m_out += c;
        }
      }
    }
  }

  // Style sheets are raw text: nothing in them is escaped, so no "</" may
  // close the element early ("<\/" means the same to CSS).
  void writeStyleText(std::string_view text) {
    for (char c : text) {
      if (c == '\0') continue;
      if (c == '/' && !m_out.empty() && m_out.back() == '<') m_out += '\\';
      m_out += c == '\r' ? '\n' : c;
    }
  }

  const QHash<QString, QString> &m_imageSources;
  std::unordered_set<std::string> m_replacements;
  CleanedEmailHtml *m_found = nullptr;
  bool m_inLink = false;
  std::vector<Frame> m_stack;
  std::string m_out;
};

// The parser looks through its stack of open elements at every tag, so a mail
// of nothing but unclosed tags costs it time in the square of its length.
// Counting what could stay open (void and self-closing kinds aside) bounds
// the nesting from above before the parser sees the text.
constexpr int kMaxNesting = 8192;

const Names kNeverNesting = {"br",   "img",  "hr",    "wbr",    "col",    "area",  "input",  "meta",
                             "link", "base", "embed", "source", "track",  "param", "keygen", "p",
                             "li",   "td",   "th",    "tr",     "option", "dt",    "dd"};

bool nestsTooDeep(std::string_view html) {
  int depth = 0;
  for (size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    const bool closing = html[i + 1] == '/';
    size_t start = i + (closing ? 2 : 1);
    size_t end = start;
    while (end < html.size() && end - start < 16 &&
           ((asciiLower(html[end]) >= 'a' && asciiLower(html[end]) <= 'z') || (html[end] >= '0' && html[end] <= '9')))
      ++end;
    if (end == start || !(asciiLower(html[start]) >= 'a' && asciiLower(html[start]) <= 'z')) continue;
    std::string name(html.substr(start, end - start));
    std::transform(name.begin(), name.end(), name.begin(), asciiLower);
    if (kNeverNesting.contains(name)) continue;
    if (closing)
      depth = std::max(0, depth - 1);
    else if (++depth > kMaxNesting)
      return true;
  }
  return false;
}

std::string cleanOnce(const std::string &html, const QHash<QString, QString> &imageSources, CleanedEmailHtml &found) {
  const std::unique_ptr<ParsedHtml> parsed = parse(html);
  return Serializer(imageSources).run(parsed->output->document, found);
}

// A few rounds settle what one pass leaves ambiguous (an unwrapped element
// whose content the parser would place elsewhere); a markup that still moves
// after them is not shown as HTML.
constexpr int kMaxRounds = 4;

} // namespace
} // namespace html_cleaning

using html_cleaning::cleanOnce;
using html_cleaning::kMaxRounds;

std::optional<CleanedEmailHtml> cleanEmailHtml(const QString &html, const QHash<QString, QString> &imageSources) {
  if (!html.isValidUtf16()) return std::nullopt;
  const std::string utf8 = html.toStdString();
  if (html_cleaning::nestsTooDeep(utf8)) return std::nullopt;
  CleanedEmailHtml cleaned;
  std::string current = cleanOnce(utf8, imageSources, cleaned);
  for (int round = 1; round < kMaxRounds; ++round) {
    std::string next = cleanOnce(current, imageSources, cleaned);
    if (next == current) {
      cleaned.html = QString::fromStdString(current);
      return cleaned;
    }
    current = std::move(next);
  }
  return std::nullopt;
}

std::optional<QString> sanitizeEmailHtml(const QString &html) {
  std::optional<CleanedEmailHtml> cleaned = cleanEmailHtml(html);
  if (!cleaned) return std::nullopt;
  return std::move(cleaned->html);
}

} // namespace olvik
