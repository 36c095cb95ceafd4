#include "common/thrift_http/error_page_words.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include <unicode/utf8.h>
#include <boost/algorithm/string/predicate.hpp>

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where text first holds wanted from `from` on, letters in any case; npos
// when it does not.
size_t findIgnoringCase(std::string_view text, std::string_view wanted, size_t from) {
  for (size_t at = from; at + wanted.size() <= text.size(); ++at) {
    if (boost::algorithm::iequals(text.substr(at, wanted.size()), wanted)) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Each run of blanks as one space, none at the start or the end.
std::string collapsed(std::string_view text) {
  std::string words;
  bool blankBefore = false;
  for (const char c : text) {
    if (isBlank(c)) {
      blankBefore = !words.empty();
      continue;
    }
    if (blankBefore) {
      words += ' ';
      blankBefore = false;
    }
    words += c;
  }
  return words;
}

// The character a numeric entity's digits (after "&#") name: decimal, or
// hexadecimal after x; false when they name none (0, a surrogate, past
// U+10FFFF, not digits).
bool numericCharacter(std::string_view digits, UChar32* code) {
  int base = 10;
  if (!digits.empty() && lowered(digits[0]) == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  const char* const end = digits.data() + digits.size();
  uint32_t value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || error != std::errc() || stop != end || value == 0 || value > 0x10ffff ||
      U_IS_SURROGATE(value)) {
    return false;
  }
  *code = static_cast<UChar32>(value);
  return true;
}

// The text with the entities that error pages use decoded; any other stays
// as written.
std::string decoded(std::string_view text) {
  struct Named {
    std::string_view name;
    const char* character;
  };
  static constexpr Named kNamed[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                     {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  // The longest entity decoded: "&#x10FFFF;".
  constexpr size_t kLongestName = 8;
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t amp = text.find('&', at);
    out.append(text.substr(at, amp - at));
    if (amp == std::string_view::npos) {
      break;
    }
    const size_t end = text.substr(amp + 1, kLongestName + 1).find(';');
    const std::string_view name =
        end == std::string_view::npos ? std::string_view() : text.substr(amp + 1, end);
    UChar32 code = 0;
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const Named& n) { return n.name == name; });
    if (named != std::end(kNamed)) {
      out += named->character;
    } else if (!name.empty() && name[0] == '#' && numericCharacter(name.substr(1), &code)) {
      char character[U8_MAX_LENGTH];
      int32_t length = 0;
      U8_APPEND_UNSAFE(character, length, code);
      out.append(character, static_cast<size_t>(length));
    } else {
      out += '&';
      at = amp + 1;
      continue;
    }
    at = amp + 1 + name.size() + 1;
  }
  return out;
}

// A piece of an HTML page: text as written, or a tag.
struct Token {
  enum class Kind { kText, kStartTag, kEndTag };
  Kind kind = Kind::kText;
  std::string_view text;  // of kText
  std::string name;       // of a tag: the element's name, lower-case
};

// Whether an element ends a line of text, as a block does.
bool endsLine(const std::string& element) {
  static constexpr std::string_view kBlocks[] = {
      "address", "article",  "aside",  "blockquote", "body", "br",    "center", "dd",  "div", "dl",
      "dt",      "fieldset", "figure", "footer",     "form", "h1",    "h2",     "h3",  "h4",  "h5",
      "h6",      "head",     "header", "hr",         "html", "li",    "main",   "nav", "ol",  "p",
      "pre",     "section",  "table",  "td",         "th",   "title", "tr",     "ul"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), element) != std::end(kBlocks);
}

bool isHeading(const std::string& element) {
  return element.size() == 2 && element[0] == 'h' && element[1] >= '1' && element[1] <= '6';
}

// The tokens of page, up to where it ends or a tag, comment or declaration
// in it is cut off. The contents of script and style are left out; those of
// title (and textarea) are text, whatever they hold.
std::vector<Token> tokensOf(std::string_view page) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < page.size()) {
    if (page[at] != '<' || at + 1 == page.size() ||
        !(isLetter(page[at + 1]) || page[at + 1] == '/' || page[at + 1] == '!' ||
          page[at + 1] == '?')) {
      // Text, up to the next '<' that may start a tag.
      size_t end = page.find('<', at + 1);
      end = end == std::string_view::npos ? page.size() : end;
      tokens.push_back({Token::Kind::kText, page.substr(at, end - at), ""});
      at = end;
      continue;
    }
    if (page.compare(at, 4, "<!--") == 0) {
      const size_t end = page.find("-->", at + 4);
      if (end == std::string_view::npos) {
        break;
      }
      at = end + 3;
      continue;
    }
    const size_t close = page.find('>', at);
    if (close == std::string_view::npos) {
      break;
    }
    const bool endTag = page[at + 1] == '/';
    size_t nameEnd = at + (endTag ? 2 : 1);
    std::string name;
    while (nameEnd < close && (isLetter(page[nameEnd]) || isDigit(page[nameEnd]))) {
      name += lowered(page[nameEnd++]);
    }
    at = close + 1;
    if (name.empty()) {
      continue;  // <!DOCTYPE ...>, <?xml ...?>, </ >
    }
    tokens.push_back({endTag ? Token::Kind::kEndTag : Token::Kind::kStartTag, {}, name});
    const bool rawText =
        name == "script" || name == "style" || name == "title" || name == "textarea";
    if (!endTag && rawText) {
      const size_t end = findIgnoringCase(page, "</" + name, at);
      const size_t textEnd = end == std::string_view::npos ? page.size() : end;
      if (name == "title" || name == "textarea") {
        tokens.push_back({Token::Kind::kText, page.substr(at, textEnd - at), ""});
      }
      at = textEnd;
    }
  }
  return tokens;
}

bool isTag(const Token& token, Token::Kind kind, const std::string& name) {
  return token.kind == kind && token.name == name;
}

// The text of the element that starts at tokens[start], up to its end tag:
// the text of what it holds, a space for a tag in it that ends a line.
// *end is the index of the end tag, tokens.size() when it is missing.
std::string elementText(const std::vector<Token>& tokens, size_t start, size_t* end) {
  std::string text;
  size_t at = start + 1;
  for (; at < tokens.size() && !isTag(tokens[at], Token::Kind::kEndTag, tokens[start].name); ++at) {
    if (tokens[at].kind == Token::Kind::kText) {
      text += tokens[at].text;
    } else if (endsLine(tokens[at].name)) {
      text += ' ';
    }
  }
  *end = at;
  return text;
}

// The first line of text in tokens from `from` on that holds more than
// blanks, up to a line break, an element that ends a line, or the end of the
// tokens when the body ended there; "" when there is none.
std::string firstLineFrom(const std::vector<Token>& tokens, size_t from, bool bodyEnded) {
  std::string line;
  for (size_t at = from; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    if (token.kind != Token::Kind::kText) {
      if (!endsLine(token.name)) {
        continue;
      }
      std::string words = collapsed(decoded(line));
      if (!words.empty() || isHeading(token.name)) {
        return words;
      }
      line.clear();
      continue;
    }
    std::string_view text = token.text;
    for (size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos;
         lineEnd = text.find('\n')) {
      line += text.substr(0, lineEnd);
      std::string words = collapsed(decoded(line));
      if (!words.empty()) {
        return words;
      }
      line.clear();
      text.remove_prefix(lineEnd + 1);
    }
    line += text;
  }
  return bodyEnded ? collapsed(decoded(line)) : "";
}

std::string htmlWords(std::string_view page, bool bodyEnded) {
  const std::vector<Token> tokens = tokensOf(page);
  size_t end = 0;
  const auto title = std::find_if(tokens.begin(), tokens.end(), [](const Token& token) {
    return isTag(token, Token::Kind::kStartTag, "title");
  });
  if (title != tokens.end()) {
    const std::string text = elementText(tokens, title - tokens.begin(), &end);
    std::string words = end < tokens.size() || bodyEnded ? collapsed(decoded(text)) : "";
    if (!words.empty()) {
      return words;
    }
  }
  for (size_t at = 0; at < tokens.size(); ++at) {
    if (tokens[at].kind != Token::Kind::kStartTag || !isHeading(tokens[at].name)) {
      continue;
    }
    const std::string heading = collapsed(decoded(elementText(tokens, at, &end)));
    if (end == tokens.size() && !bodyEnded) {
      return "";
    }
    if (heading.empty()) {
      at = end;
      continue;
    }
    const std::string line = firstLineFrom(tokens, end + 1, bodyEnded);
    return line.empty() ? heading : heading + ": " + line;
  }
  return "";
}

std::string plainTextWords(std::string_view body, bool bodyEnded) {
  while (!body.empty()) {
    size_t lineEnd = body.find('\n');
    if (lineEnd == std::string_view::npos) {
      return bodyEnded ? collapsed(body) : "";
    }
    std::string words = collapsed(body.substr(0, lineEnd));
    if (!words.empty()) {
      return words;
    }
    body.remove_prefix(lineEnd + 1);
  }
  return "";
}

}  // namespace

std::string errorPageWords(std::string_view mediaType, std::string_view body, bool bodyEnded) {
  if (boost::algorithm::iequals(mediaType, "text/html") ||
      boost::algorithm::iequals(mediaType, "application/xhtml+xml")) {
    return htmlWords(body, bodyEnded);
  }
  if (boost::algorithm::iequals(mediaType, "text/plain")) {
    return plainTextWords(body, bodyEnded);
  }
  return "";
}
