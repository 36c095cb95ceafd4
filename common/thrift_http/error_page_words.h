// The words of a front-end's error page: what a page that came with an
// error status says of why, so that the line that names the status can
// name the reason too (nginx's "400 No required SSL certificate was sent",
// haproxy's "403 Forbidden" page with "Request forbidden by administrative
// rules."). Only the start of a page is read (kErrorPageBytes, see
// StreamingHttpClient), so the words come from a prefix of the body, which
// may be the whole body or not.
//
// Which words:
// - of an HTML page (text/html, application/xhtml+xml): its title; where
//   it has none, or an empty one, its first heading (h1 to h6) and, after
//   ": ", the first line of text after the heading (text up to a line
//   break or a block element: p, div, br, a heading, a list item and the
//   like; an inline element such as b or a does not end it);
// - of a text/plain body: its first line that holds more than blanks;
// - of any other body: none.
// Each text is taken only when it ends within the bytes read (its end tag,
// the end of its line), or the body ended there: a title or a line cut off
// by the end of what was read gives no words (a heading without its line
// gives the heading alone).
//
// In HTML, tags and comments are left out, the contents of script and
// style too, and the entities that such pages use are decoded: &amp;
// &lt; &gt; &quot; &apos; &nbsp; (as a space) and numeric ones (&#39;
// &#x27;) into UTF-8; any other, or one that names no character, stays as
// written. In every body, each run of blanks, tabs and line breaks becomes
// one space, and none starts or ends the words. All other bytes stay as
// they came (control bytes and bytes that are not UTF-8 included): the
// line that shows them escapes them as it escapes any text from a server.
// Their length is that of the text in the page; the line that shows them
// bounds it.
#pragma once

#include <string>
#include <string_view>

// The words of the page whose media type is mediaType (as
// ReplyFraming::mediaType gives it, letters in any case) and whose first
// bytes are body; bodyEnded when body is all of it. "" when the page says
// nothing that these rules find.
std::string errorPageWords(std::string_view mediaType, std::string_view body, bool bodyEnded);
