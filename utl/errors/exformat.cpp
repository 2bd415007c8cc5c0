// The two renderings of an exception: the one-line client text sent to clients and the multi-line
// log text. Which pieces each carries is chosen by the settings' client and server switches, read
// at every rendering; a switch counts as on only when it holds 1. The texts are data: they may
// hold "%" and are never used as a format.
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"

namespace {

constexpr const char* kLineSeparator = "\n    ";

const char* separator(int multiLine) { return multiLine ? kLineSeparator : " "; }

// Appends a separator, a label and a value.
void appendPiece(CKZLString& text, const char* sep, const char* label, const CKZLString& value) {
  text += sep;
  text += label;
  text += value;
}

}  // namespace

CKZLString CXObject::getFormattedMessagePrefix(int showHeader, int showError, int showMessage,
                                               int multiLine) const {
  CKZLString text;
  const char* sep = separator(multiLine);
  if (showError == 1) {
    const CKZLString prefix = getPrefix();
    const CKZLString code = getErrorCode();
    if (!prefix.IsEmpty() || !code.IsEmpty()) {
      text += "Error: ";
      text += prefix;
      text += code;
    }
  }
  if (showHeader == 1 && showMessage == 1) {
    const CKZLString message = getHeaderedMessage();
    if (!message.IsEmpty()) appendPiece(text, sep, "Message: ", message);
  } else if (showHeader == 0 && showMessage == 1) {
    const CKZLString message = getMessage();
    if (!message.IsEmpty()) appendPiece(text, sep, "Message: ", message);
  } else if (showHeader == 1 && showMessage == 0) {
    const CKZLString header = getHeader();
    if (!header.IsEmpty()) appendPiece(text, sep, "Message: ", header);
  }
  return text;
}

CKZLString CXObject::getFormattedMessageSuffix(int showNativeMessage, int showSuggestion,
                                               int multiLine) const {
  CKZLString text;
  const char* sep = separator(multiLine);
  if (showNativeMessage == 1) {
    const CKZLString native = getNativeMessage();
    if (!native.IsEmpty()) appendPiece(text, sep, "DBMS message: ", native);
  }
  if (showSuggestion == 1) {
    const CKZLString suggestion = getSuggestion();
    if (!suggestion.IsEmpty()) appendPiece(text, sep, "Suggestion: ", suggestion);
  }
  return text;
}

CKZLString CXObject::getClientFormattedMessage() const {
  const CProps* props = CGlobal::getPropsObj();
  if (!props) return getHeaderedMessage();  // no settings object: memory is exhausted
  return getFormattedMessagePrefix(props->getClntProdHeader(), props->getClntError(),
                                   props->getClntMessage(), 0) +
         getFormattedMessageSuffix(props->getClntDBMSMessage(), props->getClntSuggestion(), 0);
}

CKZLString CXObject::getLogFormattedMessage() const {
  const CProps* props = CGlobal::getPropsObj();
  if (!props) return getHeaderedMessage();
  CKZLString text = getFormattedMessagePrefix(props->getSrvrProdHeader(), props->getSrvrError(),
                                              props->getSrvrMessage(), 1);
  bool wroteState = false;
  if (props->getSrvrSQLState() == 1) {
    const CKZLString state = getSQLState();
    if (!state.IsEmpty()) {
      appendPiece(text, kLineSeparator, "DBMS SQL state: ", state);
      wroteState = true;
    }
  }
  if (props->getSrvrDBMSError() == 1) {
    const int32_t code = getNativeErrorCode();
    if (code != 0) {
      CKZLString number;
      number.Format("%ld", static_cast<long>(code));
      appendPiece(text, wroteState ? " " : kLineSeparator, "DBMS error code: ", number);
    }
  }
  text += getFormattedMessageSuffix(props->getSrvrDBMSMessage(), props->getSrvrSuggestion(), 1);
  return text;
}
