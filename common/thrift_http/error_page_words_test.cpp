/*
 * Checks errorPageWords against whole front-end error pages, pages cut off where the read stopped,
 * and hostile bytes. Helpers build pages in the shape front-ends send them. Each table case names
 * what it shows, so a failing EXPECT_EQ prints which case broke. Cut-off cases run twice, with
 * bodyEnded false and then true, because the same bytes may give words only once their text has
 * ended or the body has.
 */
#include "common/thrift_http/error_page_words.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// nginx's page for a status, as it sends it (with the padding it adds for
// browsers that would show their own page instead).
std::string nginxPage(const std::string& title, const std::string& heading,
                      const std::string& line) {
  // Title and heading differ, so each case shows which of the two the words came from; a non-empty
  // title always wins and the heading is never used.
  std::string page = "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" +
                     heading + "</h1></center>\r\n";
  // An empty line leaves out the second centered element, as on a page that states only the
  // status.
  if (!line.empty()) {
    page += "<center>" + line + "</center>\r\n";
  }
  page += "<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";
  // Padding comments follow the end of the page; they add bytes but never words.
  for (int i = 0; i < 6; ++i) {
    page += "<!-- a padding to disable MSIE and Chrome friendly error page -->\r\n";
  }
  return page;
}

// haproxy's own page for a status: no title, a heading and a line.
std::string haproxyPage(const std::string& heading, const std::string& line) {
  // With no title, the words come from the heading and the first non-blank line after it. For
  // heading "403 Forbidden" and line "Request forbidden by administrative rules.", the text after
  // </h1> starts with a line break. That empty line is skipped, and the result is "403 Forbidden:
  // Request forbidden by administrative rules.".
  return "<html><body><h1>" + heading + "</h1>\n" + line + "\n</body></html>\n";
}

struct PageCase {
  const char* what;
  std::string mediaType;
  std::string body;
  std::string words;
};

void expectWords(const PageCase& c, bool bodyEnded) {
  EXPECT_EQ(errorPageWords(c.mediaType, c.body, bodyEnded), c.words) << c.what;
}

// The pages that front-ends send, whole.
TEST(ErrorPageWords, NameWhatRealPagesSay) {
  // Each words field is the exact string expected: a title wins over a heading, a heading with no
  // following line gives no colon, and an unknown or empty media type gives "".
  const PageCase cases[] = {
      {"nginx, no client certificate", "text/html",
       nginxPage("400 No required SSL certificate was sent", "400 Bad Request",
                 "No required SSL certificate was sent"),
       "400 No required SSL certificate was sent"},
      {"nginx, plain HTTP to the HTTPS port", "text/html",
       nginxPage("400 The plain HTTP request was sent to HTTPS port", "400 Bad Request",
                 "The plain HTTP request was sent to HTTPS port"),
       "400 The plain HTTP request was sent to HTTPS port"},
      {"nginx, a client certificate it refused", "text/html",
       nginxPage("400 The SSL certificate error", "400 Bad Request", "The SSL certificate error"),
       "400 The SSL certificate error"},
      {"nginx, not found", "text/html", nginxPage("404 Not Found", "404 Not Found", ""),
       "404 Not Found"},
      {"haproxy, forbidden", "text/html",
       haproxyPage("403 Forbidden", "Request forbidden by administrative rules."),
       "403 Forbidden: Request forbidden by administrative rules."},
      {"haproxy, too many requests", "text/html",
       haproxyPage("429 Too Many Requests",
                   "You have sent too many requests in a given amount of time."),
       "429 Too Many Requests: You have sent too many requests in a given amount of time."},
      {"haproxy, unauthorized", "text/html",
       haproxyPage("401 Unauthorized",
                   "You need a valid user and password to access this content."),
       "401 Unauthorized: You need a valid user and password to access this content."},
      {"Apache, unauthorized", "text/html",
       "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n"
       "<title>401 Unauthorized</title>\n</head><body>\n<h1>Unauthorized</h1>\n"
       "<p>This server could not verify that you\nare authorized to access the document\n"
       "requested.</p>\n</body></html>\n",
       "401 Unauthorized"},
      {"a heading whose line is a paragraph with inline elements", "text/html",
       "<h2>Access denied</h2><p>Your address is <b>not</b> allowed.</p>",
       "Access denied: Your address is not allowed."},
      {"a heading alone", "text/html", "<body><h1>Forbidden</h1></body>", "Forbidden"},
      {"an empty title: the heading", "text/html", "<title> </title><h1>Blocked</h1>text",
       "Blocked: text"},
      {"a comment, a script and a style are no words", "text/html",
       "<!-- <title>no</title> --><script>var t='<h1>no</h1>';</script>"
       "<style>h1{}</style><h1>Denied</h1><!-- x -->\n<br>\nby rule 7\n",
       "Denied: by rule 7"},
      {"neither title nor heading", "text/html", "<html><body><p>Go away.</p></body></html>", ""},
      {"entities and blanks", "text/html",
       "<TITLE>\n  Tom &amp; Jerry&#39;s &lt;proxy&gt;&nbsp;&quot;x&quot; &#x263A;\t&apos;\n</TITLE>",
       "Tom & Jerry's <proxy> \"x\" \xe2\x98\xba '"},
      {"entities that name nothing stay", "text/html",
       "<title>&bogus; &#0; &#xD800; &#1114112; &amp &#xZZ; a&b</title>",
       "&bogus; &#0; &#xD800; &#1114112; &amp &#xZZ; a&b"},
      {"XHTML", "application/xhtml+xml", "<?xml version=\"1.0\"?><html><head><title>Nope</title>",
       "Nope"},
      {"media type in capitals", "Text/HTML", "<title>Shouting</title>", "Shouting"},
      {"text", "text/plain", "\n  \r\nToo many requests,  slow down\r\nsecond line\n",
       "Too many requests, slow down"},
      {"text of blanks only", "text/plain", " \n\t\n", ""},
      {"JSON says nothing", "application/json", "{\"error\":\"forbidden\"}", ""},
      {"no media type", "", "<title>Thrift?</title>", ""},
      {"no body", "text/html", "", ""},
  };
  // Each whole page is passed with bodyEnded true, so a text that reaches the last byte still
  // counts.
  for (const auto& c : cases) {
    expectWords(c, true);
  }
}

// A page whose bytes stop where the read stopped: a text not ended there
// gives no words, unless the body ended there.
TEST(ErrorPageWords, TakeOnlyTextThatEndedWithinTheBytesRead) {
  // whenMoreFollows is the answer for bodyEnded false and whenBodyEnded the answer for true; they
  // differ only where a title, heading or line is cut off by the last byte.
  const struct {
    const char* what;
    std::string mediaType;
    std::string body;
    std::string whenMoreFollows;
    std::string whenBodyEnded;
  } cases[] = {
      {"a title cut off", "text/html", "<html><head><title>400 No required SSL", "",
       "400 No required SSL"},
      {"a title tag cut off", "text/html", "<html><head><tit", "", ""},
      {"a heading cut off", "text/html", "<html><body><h1>403 Forb", "", "403 Forb"},
      {"a heading whose line is cut off", "text/html", "<h1>403 Forbidden</h1>\nRequest forb",
       "403 Forbidden", "403 Forbidden: Request forb"},
      {"a heading whose line ended", "text/html", "<h1>403 Forbidden</h1>\nRequest.\n</bo",
       "403 Forbidden: Request.", "403 Forbidden: Request."},
      {"a comment that does not end", "text/html", "<!-- <title>x</title>", "", ""},
      {"a text line cut off", "text/plain", "Rate limit exce", "", "Rate limit exce"},
      {"a text line ended", "text/plain", "Rate limit exceeded\nRetry", "Rate limit exceeded",
       "Rate limit exceeded"},
  };
  // Both calls read the same bytes. For example, "<h1>403 Forbidden</h1>\nRequest forb" gives the
  // heading alone while more may follow, because its line has no break yet, and gives "403
  // Forbidden: Request forb" once the body has ended.
  for (const auto& c : cases) {
    EXPECT_EQ(errorPageWords(c.mediaType, c.body, false), c.whenMoreFollows) << c.what;
    EXPECT_EQ(errorPageWords(c.mediaType, c.body, true), c.whenBodyEnded) << c.what;
  }
}

// Whatever a hostile page holds, the words are its text: bytes that are
// not UTF-8 and control bytes but line breaks and tabs stay for the line to
// escape; a huge page or one of unterminated tags is read once through.
TEST(ErrorPageWords, KeepHostileBytesForTheLineToEscape) {
  // A title of 100000 bytes comes back whole: the words keep the page's length and leave bounding
  // it to the line that shows them.
  const std::string huge = "<title>" + std::string(100000, 'x') + "</title>";
  const PageCase cases[] = {
      {"control bytes", "text/html", "<title>a\x1b[31mb\x07\rc\x7f</title>",
       "a\x1b[31mb\x07 c\x7f"},
      {"not UTF-8", "text/html", "<title>\xff\xfe \xc3</title>", "\xff\xfe \xc3"},
      {"a NUL byte", "text/plain", std::string("a\0b\n", 4), std::string("a\0b", 3)},
      {"huge", "text/html", huge, std::string(100000, 'x')},
      {"unterminated tags", "text/html", "<h1>x<b<i<<<<</h1 <p <br", "x"},
      {"a lone <", "text/html", "<h1>a < b</h1>", "a < b"},
      {"an end tag alone", "text/html", "</h1></title>text", ""},
  };
  // A carriage return is a blank and becomes a space, while ESC, BEL, DEL, NUL and bytes that are
  // not UTF-8 stay as they came.
  for (const auto& c : cases) {
    expectWords(c, true);
  }
  // The first script tag finds no "</script", so the rest of the page becomes hidden raw text. The
  // only heading therefore holds nothing, and the words are "".
  std::string manyTags;
  for (int i = 0; i < 20000; ++i) {
    manyTags += "<h1><script>";
  }
  EXPECT_EQ(errorPageWords("text/html", manyTags, true), "");
}

}  // namespace
