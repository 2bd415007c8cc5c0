// The out-of-line members of the information wrappers, the driver column description and the
// repository: their destructors (which anchor each class's type identity in this library), the
// bounded copy behind the text put_ members, and the long-value question.
#include "vrnk/dbinfo.h"

#include <cstring>

#include "vrnk/exceptions.h"

void vrnk::copyRecordText(char* dest, size_t size, const char* text, const char* field) {
  const size_t length = text ? ::strnlen(text, size) : size;
  if (length >= size) {
    // The detail names the field and its limit only: the text may be a password.
    CXInvalidArg error(EH_CODE_4502);
    error.appendMessage(CKZLString(" Text too long or missing for the ") + field + ".");
    throw error;
  }
  std::memcpy(dest, text, length + 1);
}

CKZLDBInfo::~CKZLDBInfo() = default;

unsigned char CKZLDBInfo::IsSeparateSQLReqdForBLOB() const {
  if (!m_pDBInfo || !m_pDBInfo->server || !m_pDBInfo->server->engine) return 0;
  return (m_pDBInfo->server->engine->engineMiscFlags & DM_ENGINE_SEPARATE_BLOB_SQL) ? 1 : 0;
}

CKZLSrvrInfo::~CKZLSrvrInfo() = default;

CKZLEngineInfo::~CKZLEngineInfo() = default;

CDEDriverColInfo::~CDEDriverColInfo() = default;

CKZLRepository::~CKZLRepository() = default;

int CKZLRepository::compare(const CKZLSharedObj& other) const {
  return static_cast<const CKZLSharedObj*>(this) == &other ? 0 : 1;
}
