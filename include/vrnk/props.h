// CProps: the server's settings, one object per process (CGlobal::getPropsObj), read from the
// registry key SOFTWARE\Halvorn\Varnisk Server\Parameters under HKEY_LOCAL_MACHINE when it is made
// and written back by commitChanges. Setters change only the object.
// Threads read the settings without a lock: they are filled before any other thread starts and
// changed afterwards only by the thread that owns the start-up.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

class CRegistryKey;

// Compression of large data items (CompressionState): 0 off, any other value on.
enum eCOMPRESS : int32_t {
  COMPRESS_OFF = 0,
  COMPRESS_ON = 1,
};

// Form of a log line's time stamp (TimestampFormat); any other value means no time stamp.
enum eTIMESTAMP : int32_t {
  TIMESTAMP_SECONDS = 1,    // seconds since 1970
  TIMESTAMP_TIME = 2,       // hours:minutes:seconds
  TIMESTAMP_DATE_TIME = 3,  // month, day and time
  TIMESTAMP_FULL = 4,       // weekday, month, day, time and year
};

class VRNK_EXPORT CProps : public virtual CKZLObject {
 public:
  // The registry key of the settings, below HKEY_LOCAL_MACHINE.
  static constexpr const char* kRegistryPath = "SOFTWARE\\Halvorn\\Varnisk Server\\Parameters";
  // The installation setting that holds the key PrivateKeyPW is stored under, and its default.
  static constexpr const char* kCipherKeyVariable = "VRNK_SETTINGS_KEY";
  static constexpr const char* kDefaultCipherKey = "Tz3qmPv8Rx";

  // Reads the settings (initialize).
  CProps();
  // Wipes the password before its memory is released.
  ~CProps() override;
  CProps(const CProps&) = delete;
  CProps& operator=(const CProps&) = delete;

  // Sets every default, then reads every value the registry holds. A missing value, or one of the
  // wrong type or size, leaves its default.
  void initialize();
  // Creates or opens the key and writes every value, all in one atomic rewrite of the registry's
  // file. Returns 0 when they are written, else the Win32 code of the first failure; a failure
  // leaves the registry as it was.
  virtual int commitChanges();

  // Takes a settings object out of service without releasing it: threads that still hold its
  // address may go on reading it. Retired objects stay allocated until the process ends.
  static void retire(CProps* props);

  int getRemoteAdmin() const { return bAllowRemoteAdmin; }
  void setRemoteAdmin(int v) { bAllowRemoteAdmin = v; }
  int getLogSQL() const { return bLogSQL; }
  void setLogSQL(int v) { bLogSQL = v; }
  int getLogConnects() const { return bLogConnects; }
  void setLogConnects(int v) { bLogConnects = v; }
  int getLogScreen() const { return bLogToScreen; }
  void setLogScreen(int v) { bLogToScreen = v; }
  int getLogFile() const { return bLogToFile; }
  void setLogFile(int v) { bLogToFile = v; }
  int getLogEvent() const { return bLogToEvent; }
  void setLogEvent(int v) { bLogToEvent = v; }
  int getMinOnStartup() const { return MinOnStartup; }
  void setMinOnStartup(int v) { MinOnStartup = v; }

  int getClntProdHeader() const { return bClntProdHeader; }
  void setClntProdHeader(int v) { bClntProdHeader = v; }
  int getClntError() const { return bClntError; }
  void setClntError(int v) { bClntError = v; }
  int getClntMessage() const { return bClntMessage; }
  void setClntMessage(int v) { bClntMessage = v; }
  int getClntSuggestion() const { return bClntSuggestion; }
  void setClntSuggestion(int v) { bClntSuggestion = v; }
  int getClntSQLState() const { return bClntSQLState; }
  void setClntSQLState(int v) { bClntSQLState = v; }
  int getClntDBMSError() const { return bClntDBMSError; }
  void setClntDBMSError(int v) { bClntDBMSError = v; }
  int getClntDBMSMessage() const { return bClntDBMSMessage; }
  void setClntDBMSMessage(int v) { bClntDBMSMessage = v; }

  int getSrvrProdHeader() const { return bSrvrProdHeader; }
  void setSrvrProdHeader(int v) { bSrvrProdHeader = v; }
  int getSrvrError() const { return bSrvrError; }
  void setSrvrError(int v) { bSrvrError = v; }
  int getSrvrMessage() const { return bSrvrMessage; }
  void setSrvrMessage(int v) { bSrvrMessage = v; }
  int getSrvrSuggestion() const { return bSrvrSuggestion; }
  void setSrvrSuggestion(int v) { bSrvrSuggestion = v; }
  int getSrvrSQLState() const { return bSrvrSQLState; }
  void setSrvrSQLState(int v) { bSrvrSQLState = v; }
  int getSrvrDBMSError() const { return bSrvrDBMSError; }
  void setSrvrDBMSError(int v) { bSrvrDBMSError = v; }
  int getSrvrDBMSMessage() const { return bSrvrDBMSMessage; }
  void setSrvrDBMSMessage(int v) { bSrvrDBMSMessage = v; }

  int isConnectionShared() const { return bShareConnects; }
  void setConnectionShared(int v) { bShareConnects = v; }
  int getMaxConnects() const { return MaxConnects; }
  void setMaxConnects(int v) { MaxConnects = v; }
  int getPortMin() const { return PortMin; }
  void setPortMin(int v) { PortMin = v; }
  int getMaxScreen() const { return MaxScreenLines; }
  void setMaxScreen(int v) { MaxScreenLines = v; }
  // Log file limit in units of 1,000,000 bytes.
  int getMaxFileSizeMb() const { return MaxLogFileMb; }
  void setMaxFileSizeMb(int v) { MaxLogFileMb = v; }
  // Seconds; 0 means no limit.
  int getMaxConnectTime() const { return MaxConnectTime; }
  void setMaxConnectTime(int v) { MaxConnectTime = v; }
  int getMaxIdleTime() const { return MaxIdleTime; }
  void setMaxIdleTime(int v) { MaxIdleTime = v; }
  // Lowest acceptable available memory, in millions of bytes.
  int getMinVM() const { return MinimumVM; }
  void setMinVM(int v) { MinimumVM = v; }
  eTIMESTAMP getTimestampFormat() const { return static_cast<eTIMESTAMP>(TimestampFormat); }
  void setTimestampFormat(eTIMESTAMP v) { TimestampFormat = v; }
  eCOMPRESS getCompressionState() const { return static_cast<eCOMPRESS>(CompressionState); }
  void setCompressionState(eCOMPRESS v) { CompressionState = v; }
  // The smallest data item that is compressed, or -1 (never compress) while compression is off.
  int getCompressionThreshold() const { return CompressionState != 0 ? CompressionThreshold : -1; }
  void setCompressionThreshold(int v) { CompressionThreshold = v; }
  int getSmartFileInit() const { return BlobHeapInitBytes; }
  void setSmartFileInit(int v) { BlobHeapInitBytes = v; }
  int getSmartFileMax() const { return BlobHeapMaxBytes; }
  void setSmartFileMax(int v) { BlobHeapMaxBytes = v; }
  int getSmartFileMemLim() const { return BlobMemoryLimit; }
  void setSmartFileMemLim(int v) { BlobMemoryLimit = v; }

  void getIPAddress(CKZLString& v) const { v = IPAddress; }
  void setIPAddress(const CKZLString& v) { IPAddress = v; }
  void getLogPath(CKZLString& v) const { v = LogPath; }
  void setLogPath(const CKZLString& v) { LogPath = v; }
  void getCertFile(CKZLString& v) const { v = CertificateFile; }
  void setCertFile(const CKZLString& v) { CertificateFile = v; }
  void getPrivKey(CKZLString& v) const { v = PrivateKeyFile; }
  void setPrivKey(const CKZLString& v) { PrivateKeyFile = v; }
  // The private-key password in clear. It is a secret: never log it or send it anywhere.
  void getPrivKeyPW(CKZLString& v) const { v = PrivateKeyPW; }
  void setPrivKeyPW(const CKZLString& v);

 private:
  // The table of the settings' registry values (props.cpp) names the fields below.
  friend struct CPropsSettings;

  void setDefaults();
  void readPassword(CRegistryKey& key);
  void writePassword(CRegistryKey& key) const;

  int32_t bAllowRemoteAdmin;
  int32_t bLogSQL;
  int32_t bLogConnects;
  int32_t bLogToScreen;
  int32_t bLogToFile;
  int32_t bLogToEvent;
  int32_t MinOnStartup;
  int32_t bClntProdHeader;
  int32_t bClntError;
  int32_t bClntMessage;
  int32_t bClntSuggestion;
  int32_t bClntSQLState;
  int32_t bClntDBMSError;
  int32_t bClntDBMSMessage;
  int32_t bSrvrProdHeader;
  int32_t bSrvrError;
  int32_t bSrvrMessage;
  int32_t bSrvrSuggestion;
  int32_t bSrvrSQLState;
  int32_t bSrvrDBMSError;
  int32_t bSrvrDBMSMessage;
  int32_t bShareConnects;
  int32_t MaxConnects;
  int32_t PortMin;
  int32_t MaxScreenLines;
  int32_t MaxLogFileMb;
  int32_t MaxConnectTime;
  int32_t MaxIdleTime;
  int32_t MinimumVM;
  int32_t BlobHeapInitBytes;
  int32_t BlobHeapMaxBytes;
  int32_t BlobMemoryLimit;
  int32_t CompressionThreshold;
  int32_t CompressionState;
  int32_t TimestampFormat;
  CKZLString IPAddress;
  CKZLString LogPath;
  CKZLString CertificateFile;
  CKZLString PrivateKeyFile;
  CKZLString PrivateKeyPW;
};
