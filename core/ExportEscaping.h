#pragma once

#include <string>
#include <string_view>

// How a piece of text is made safe for the place it is written to in an
// export file. Every kind also turns bytes that are not valid UTF-8 into
// U+FFFD, so that the HTML and XML exports are valid UTF-8 whatever the file
// names hold. CSV and the text tree keep a name's bytes instead (a path must
// open as the file system has it) and do not use these kinds for names.
enum class TExportTextKind : unsigned char
{
    Plain,        // only the UTF-8 repair
    Html,         // ' " & < > as HTML character references; C0 controls other than TAB, LF, CR as U+FFFD
    XmlText,      // ' " & < > as XML entities; characters XML 1.0 forbids as U+FFFD; CR as &#13;
    XmlAttribute, // as XmlText, and TAB, LF and CR as references (attribute values keep them)
};

// Appends Text (bytes as the file system gave them) to Out, made safe for Kind.
void AppendExportText(std::string& Out, std::string_view Text, TExportTextKind Kind);

// Text as valid UTF-8: each maximal ill-formed sequence becomes U+FFFD.
std::string ToValidUtf8(std::string_view Text);

// The escaping of the XML writers (HTML = false) and of the HTML rows (HTML = true).
std::string EscapeXml(std::string_view Text, bool Html);

// Appends one CSV field: its bytes as they stand (a path as the file system
// names it, valid UTF-8 or not) and, when it holds the separator, a double
// quote, CR or LF, quoted with inner double quotes doubled (RFC 4180), so that
// every line stays one record. Separator is UTF-8 text of one character.
void AppendCsvField(std::string& Out, std::string_view Text, std::string_view Separator);
