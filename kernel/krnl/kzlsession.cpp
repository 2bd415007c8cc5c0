// The kernel's server session: the working directory, the data sources read from it, the
// registered callbacks and the regional settings. Connections and views, which stand on the engine
// interface, find their data sources and report through this object.
#include "vrnk/kzlsession.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dsnfile.h"
#include "sessionimpl.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"

namespace {

void logOpenFailure(const char* code, const std::string& detail) {
  CXApplication error{CKZLString(code)};
  error.appendMessage(CKZLString(detail.c_str()));
  CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", (const char*)error.getLogFormattedMessage());
}

}  // namespace

CKZLServerSession::CKZLServerSession() : m_impl(new Impl) {
  if (!m_impl) throw CXMemory("1502");
}

CKZLServerSession::~CKZLServerSession() { delete m_impl; }

int16_t CKZLServerSession::Open(const char* directory, int mode) {
  if (mode != kModeServer) return kStatusBadMode;
  if (m_impl->open) return kStatusAlreadyOpen;
  std::string dir = directory ? directory : "";
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    logOpenFailure("0501", " Working directory: " + dir);
    return kStatusBadDirectory;
  }
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + kDataSourceFile;
  vrnk::krnl::DataSourceFile file = vrnk::krnl::readDataSourceFile(path);
  if (!file.error.empty()) {
    // The reason names a line or a data source, never a value: a value may be a password hash.
    logOpenFailure("0501", " File: " + path + " " + file.error);
    return kStatusBadDataSourceFile;
  }
  m_impl->workingDir = dir;
  m_impl->sources = std::move(file.sources);
  m_impl->open = true;
  return 0;
}

int16_t CKZLServerSession::Close() {
  m_impl->open = false;
  m_impl->workingDir.clear();
  m_impl->sources.clear();
  for (Impl::Slot& s : m_impl->callbacks) s.callback = nullptr;
  return 0;
}

int16_t CKZLServerSession::RegisterCallBack(int id, KZLCallBack callback) {
  Impl::Slot* s = m_impl->slot(id);
  if (!s) return 1;
  s->callback = callback;
  return 0;
}

int16_t CKZLServerSession::SetIntlConfiguration(const DPIntlRepositoryInfo* info) {
  if (!info) return 1;
  std::memcpy(&m_impl->intl, info, sizeof m_impl->intl);
  return 0;
}

int CKZLServerSession::isOpen() const { return m_impl->open ? 1 : 0; }

CKZLString CKZLServerSession::getWorkingDir() const { return CKZLString(m_impl->workingDir.c_str()); }

const DPIntlRepositoryInfo& CKZLServerSession::getIntlConfiguration() const { return m_impl->intl; }

KZLCallBack CKZLServerSession::getCallBack(int id) const {
  const Impl::Slot* s = m_impl->slot(id);
  return s ? s->callback : nullptr;
}

int16_t CKZLServerSession::callBack(int id, const intptr_t* args, int count) const {
  const KZLCallBack callback = getCallBack(id);
  return callback ? callback(args, count) : 0;
}

int CKZLServerSession::getDataSourceCount() const { return int(m_impl->sources.size()); }

const char* CKZLServerSession::getDataSourceName(int i) const {
  if (i < 0 || i >= getDataSourceCount()) return nullptr;
  return m_impl->sources[size_t(i)].name.c_str();
}
