// The client and log renderings of an exception. Placeholder until the renderings driven by the
// server settings are built: every form is the header directly followed by the message.
#include "exceptions.h"

CKZLString CXObject::getFormattedMessagePrefix(int showHeader, int showError, int showMessage,
                                               int multiLine) const {
  return getHeaderedMessage();
}

CKZLString CXObject::getFormattedMessageSuffix(int showNativeMessage, int showSuggestion,
                                               int multiLine) const {
  return getHeaderedMessage();
}

CKZLString CXObject::getClientFormattedMessage() const { return getHeaderedMessage(); }

CKZLString CXObject::getLogFormattedMessage() const { return getHeaderedMessage(); }
