#pragma once

// Texts of message boxes and progress dialogs that show names or paths: plain
// text only, one line per name, and no line wider than the screen allows, so
// that no name can hide the text around it and no dialog grows past the
// screen (a path of 20,000 levels included).
//
// Threads: GUI thread only.

#include <QString>

class QFontMetrics;
class QLabel;
class QMessageBox;
class QScreen;
class QWidget;

// The screen a dialog owned by AOwner appears on: the owner's, else the
// primary screen (null without any screen).
QScreen* DialogScreen(const QWidget* AOwner);

// The widest line a dialog on AScreen shows: two thirds of the screen's
// available width, at least 240 pixels (240 without a screen).
int DialogLineWidth(const QScreen* AScreen);

// AName (already one line, see OneLineText) elided in the middle to AWidth,
// so that it fits a line of the dialog by itself (the text around it wraps).
QString ElideName(const QString& AName, const QFontMetrics& AMetrics, int AWidth);

// AName (a name or path) to be put into a sentence: its control and
// bidirectional formatting characters marked (VisibleControlChars), and the
// whole set apart as a directional isolate (U+2066, or U+2067 when the
// application is laid out right to left, up to U+2069), so that nothing in
// the name, right-to-left letters and digits included, can move the words
// of the sentence around it. Inside, the name reads as the grid shows it.
QString NameInSentence(const QString& AName);

// AText with its control and bidirectional formatting characters marked,
// except the isolates NameInSentence wrote: an isolate that is closed and
// holds no other such character keeps its name from the rest and is left.
QString VisibleMessageChars(const QString& AText);

// AText made safe to show as plain text in a box: each line (split at LF or
// CR LF) gets its characters marked (VisibleMessageChars); a word wider than
// AWidth is elided in the middle, and a line wider than four times AWidth too.
QString FitMessageText(const QString& AText, const QFontMetrics& AMetrics, int AWidth);

// Shows AText in ABox as plain text, fitted to the box's screen.
void SetMessageBoxText(QMessageBox& ABox, const QString& AText);

// A modal error box over AOwner (may be null) with AText as SetMessageBoxText
// shows it.
void ShowErrorMessageBox(QWidget* AOwner, const QString& AText);
