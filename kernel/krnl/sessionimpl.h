// The inner state of the kernel's server session, shared with the connections that find their
// data sources and report through it. Private to libvrnkkrnl.so.
#pragma once

#include <string>
#include <vector>

#include "dsnfile.h"
#include "vrnk/kzlsession.h"

struct CKZLServerSession::Impl {
  bool open = false;
  std::string workingDir;
  std::vector<vrnk::krnl::DataSource> sources;
  DPIntlRepositoryInfo intl{};
  struct Slot {
    int id;
    KZLCallBack callback;
  };
  Slot callbacks[5] = {{KZL_CB_LOGIN_FAILED, nullptr},
                       {KZL_CB_TEXT_FOUR, nullptr},
                       {KZL_CB_SQL_TEXT, nullptr},
                       {KZL_CB_TEXT_FIVE, nullptr},
                       {KZL_CB_ENGINE_ERROR, nullptr}};

  Slot* slot(int id) {
    for (Slot& s : callbacks)
      if (s.id == id) return &s;
    return nullptr;
  }
};
