// The error vocabulary shared by both libraries: the product identity, the bracketed category
// headers of exception texts, the category codes, the bounds of each category's code range, one
// constant per error code of the catalog, and the texts several catalog entries share.
//
// Every constant is an inline variable: one object for the whole process, built when the first
// unit that includes this header is initialised, and always built before any static object that
// a unit defines after including it (composed constants only use constants defined above them).
// Nothing writes a constant after it is built.
#pragma once

#include "vrnk/kzlstring.h"

// Identity.
inline const CKZLString EH_COMPANY_NAME("Halvorn");
inline const CKZLString EH_PRODUCT_NAME("Varnisk Server");
inline const CKZLString EH_BUILD_NUMBER("219");
inline const CKZLString EH_VERSION_MAJOR("1");
inline const CKZLString EH_VERSION_MINOR("1a");
inline const CKZLString EH_COMPANY_HEADER("[" + EH_COMPANY_NAME + "]");
inline const CKZLString EH_PRODUCT_HEADER("[" + EH_PRODUCT_NAME + "]");
inline const CKZLString EH_VERSION_HEADER("[Version: " + EH_VERSION_MAJOR + "." + EH_VERSION_MINOR +
                                          " - Build: " + EH_BUILD_NUMBER + "]");
inline const CKZLString EH_IDENTITY_HEADER(EH_COMPANY_HEADER + EH_PRODUCT_HEADER + EH_VERSION_HEADER);

// Category headers: the bracketed path from the identity down to each category.
inline const CKZLString EH_GENERAL_HEADER(EH_IDENTITY_HEADER + "[General]");
inline const CKZLString EH_UNKNOWN_HEADER(EH_IDENTITY_HEADER + "[Unknown]");
inline const CKZLString EH_OBJECT_HEADER(EH_IDENTITY_HEADER + "[Object]");
inline const CKZLString EH_UNUSED_HEADER(EH_IDENTITY_HEADER + "[Unused]");
inline const CKZLString EH_APPLICATION_HEADER(EH_IDENTITY_HEADER + "[Application]");
inline const CKZLString EH_NOSUPPORT_HEADER(EH_APPLICATION_HEADER + "[NoSupport]");
inline const CKZLString EH_MEMORY_HEADER(EH_APPLICATION_HEADER + "[Memory]");
inline const CKZLString EH_COMMUNICATION_HEADER(EH_APPLICATION_HEADER + "[Communication]");
inline const CKZLString EH_PROTOCOL_HEADER(EH_COMMUNICATION_HEADER + "[Protocol]");
inline const CKZLString EH_IO_HEADER(EH_APPLICATION_HEADER + "[IO]");
inline const CKZLString EH_DIAGNOSTIC_HEADER(EH_APPLICATION_HEADER + "[Diagnostic]");
inline const CKZLString EH_RANGE_HEADER(EH_DIAGNOSTIC_HEADER + "[Range]");
inline const CKZLString EH_INVALIDARG_HEADER(EH_DIAGNOSTIC_HEADER + "[InvalidArguement]");
inline const CKZLString EH_ASSERTION_HEADER(EH_DIAGNOSTIC_HEADER + "[Assertion]");
inline const CKZLString EH_VERIFICATION_HEADER(EH_DIAGNOSTIC_HEADER + "[Verification]");
inline const CKZLString EH_APPMISC_HEADER(EH_DIAGNOSTIC_HEADER + "[ApplicationMisc]");
inline const CKZLString EH_SQL_HEADER(EH_IDENTITY_HEADER + "[SQL]");
inline const CKZLString EH_CONNECTION_HEADER(EH_SQL_HEADER + "[Connection]");
inline const CKZLString EH_STATEMENT_HEADER(EH_SQL_HEADER + "[Statement]");
inline const CKZLString EH_RESULTSET_HEADER(EH_SQL_HEADER + "[ResultSet]");
inline const CKZLString EH_METADATA_HEADER(EH_SQL_HEADER + "[MetaData]");
inline const CKZLString EH_SQLMISC_HEADER(EH_SQL_HEADER + "[SQLMisc]");
inline const CKZLString EH_DRIVERMANAGER_HEADER(EH_IDENTITY_HEADER + "[Driver Manager]");
inline const CKZLString EH_DRIVER_HEADER(EH_IDENTITY_HEADER + "[Driver]");

// Category codes: two to four upper-case letters. A catalog key is a category code directly
// followed by a 4-digit error code ("COMM2001", "IO3004"), so the code is its last four characters.
inline const CKZLString EH_COMPANY_CATEGORY("HLVN");
inline const CKZLString EH_PRODUCT_CATEGORY("VRNK");
inline const CKZLString EH_GENERAL_CATEGORY("GNRL");
inline const CKZLString EH_UNKNOWN_CATEGORY("UNKN");
inline const CKZLString EH_OBJECT_CATEGORY("OBJ");
inline const CKZLString EH_UNUSED_CATEGORY("UNSD");
inline const CKZLString EH_APPLICATION_CATEGORY("APP");
inline const CKZLString EH_NOSUPPORT_CATEGORY("NSPT");
inline const CKZLString EH_MEMORY_CATEGORY("MEMR");
inline const CKZLString EH_COMMUNICATION_CATEGORY("COMM");
inline const CKZLString EH_PROTOCOL_CATEGORY("PROT");
inline const CKZLString EH_IO_CATEGORY("IO");
inline const CKZLString EH_DIAGNOSTIC_CATEGORY("DIAG");
inline const CKZLString EH_RANGE_CATEGORY("RANG");
inline const CKZLString EH_INVALIDARG_CATEGORY("INVA");
inline const CKZLString EH_ASSERTION_CATEGORY("ASST");
inline const CKZLString EH_VERIFICATION_CATEGORY("VERF");
inline const CKZLString EH_APPMISC_CATEGORY("APPM");
inline const CKZLString EH_SQL_CATEGORY("SQL");
inline const CKZLString EH_CONNECTION_CATEGORY("CNCT");
inline const CKZLString EH_STATEMENT_CATEGORY("STMT");
inline const CKZLString EH_RESULTSET_CATEGORY("RSET");
inline const CKZLString EH_METADATA_CATEGORY("MTDT");
inline const CKZLString EH_SQLMISC_CATEGORY("SQLM");

// Code ranges: each category owns the codes from its first to its last, compared as text (all
// codes are four digits, so text order is numeric order). "0000" is the unknown error; "9999",
// an error reported by a database engine or its client library, belongs to every SQL category.
inline const CKZLString EH_UNKNOWN_CODE("0000");
inline const CKZLString EH_GENERAL_FIRST("0001");
inline const CKZLString EH_GENERAL_LAST("0500");
inline const CKZLString EH_APPLICATION_FIRST("0501");
inline const CKZLString EH_APPLICATION_LAST("1000");
inline const CKZLString EH_NOSUPPORT_FIRST("1001");
inline const CKZLString EH_NOSUPPORT_LAST("1500");
inline const CKZLString EH_MEMORY_FIRST("1501");
inline const CKZLString EH_MEMORY_LAST("2000");
inline const CKZLString EH_COMMUNICATION_FIRST("2001");
inline const CKZLString EH_COMMUNICATION_LAST("2500");
inline const CKZLString EH_PROTOCOL_FIRST("2501");
inline const CKZLString EH_PROTOCOL_LAST("3000");
inline const CKZLString EH_IO_FIRST("3001");
inline const CKZLString EH_IO_LAST("3500");
inline const CKZLString EH_DIAGNOSTIC_FIRST("3501");
inline const CKZLString EH_DIAGNOSTIC_LAST("4000");
inline const CKZLString EH_RANGE_FIRST("4001");
inline const CKZLString EH_RANGE_LAST("4500");
inline const CKZLString EH_INVALIDARG_FIRST("4501");
inline const CKZLString EH_INVALIDARG_LAST("5000");
inline const CKZLString EH_ASSERTION_FIRST("5001");
inline const CKZLString EH_ASSERTION_LAST("5500");
inline const CKZLString EH_VERIFICATION_FIRST("5501");
inline const CKZLString EH_VERIFICATION_LAST("6000");
inline const CKZLString EH_APPMISC_FIRST("6001");
inline const CKZLString EH_APPMISC_LAST("6500");
inline const CKZLString EH_SQL_FIRST("6501");
inline const CKZLString EH_SQL_LAST("7000");
inline const CKZLString EH_CONNECTION_FIRST("7001");
inline const CKZLString EH_CONNECTION_LAST("7500");
inline const CKZLString EH_STATEMENT_FIRST("7501");
inline const CKZLString EH_STATEMENT_LAST("8000");
inline const CKZLString EH_RESULTSET_FIRST("8001");
inline const CKZLString EH_RESULTSET_LAST("8500");
inline const CKZLString EH_METADATA_FIRST("8501");
inline const CKZLString EH_METADATA_LAST("9000");
inline const CKZLString EH_SQLMISC_FIRST("9001");
inline const CKZLString EH_SQLMISC_LAST("9500");
inline const CKZLString EH_UNUSED_FIRST("9501");
inline const CKZLString EH_UNUSED_LAST("9998");
inline const CKZLString EH_DBMS_ERROR_CODE("9999");

// Error codes, one per catalog entry, in catalog order. A code lies in a range by its digits, not
// by the category the catalog files it under. Codes equal to a bound are copies of that bound.
inline const CKZLString EH_CODE_0000(EH_UNKNOWN_CODE);

inline const CKZLString EH_CODE_0001(EH_GENERAL_FIRST);
inline const CKZLString EH_CODE_0002("0002");

inline const CKZLString EH_CODE_0501(EH_APPLICATION_FIRST);
inline const CKZLString EH_CODE_0502("0502");
inline const CKZLString EH_CODE_0503("0503");
inline const CKZLString EH_CODE_0504("0504");
inline const CKZLString EH_CODE_0505("0505");
inline const CKZLString EH_CODE_0509("0509");
inline const CKZLString EH_CODE_0513("0513");
inline const CKZLString EH_CODE_0514("0514");

inline const CKZLString EH_CODE_1001(EH_NOSUPPORT_FIRST);
inline const CKZLString EH_CODE_1002("1002");
inline const CKZLString EH_CODE_1003("1003");
inline const CKZLString EH_CODE_1004("1004");
inline const CKZLString EH_CODE_1005("1005");
inline const CKZLString EH_CODE_1006("1006");
inline const CKZLString EH_CODE_1007("1007");

inline const CKZLString EH_CODE_1501(EH_MEMORY_FIRST);
inline const CKZLString EH_CODE_1502("1502");
inline const CKZLString EH_CODE_1503("1503");
inline const CKZLString EH_CODE_1504("1504");
inline const CKZLString EH_CODE_1505("1505");

inline const CKZLString EH_CODE_2001(EH_COMMUNICATION_FIRST);
inline const CKZLString EH_CODE_2002("2002");
inline const CKZLString EH_CODE_2003("2003");
inline const CKZLString EH_CODE_2004("2004");
inline const CKZLString EH_CODE_2005("2005");
inline const CKZLString EH_CODE_2006("2006");
inline const CKZLString EH_CODE_2007("2007");
inline const CKZLString EH_CODE_2008("2008");
inline const CKZLString EH_CODE_2009("2009");
inline const CKZLString EH_CODE_2010("2010");
inline const CKZLString EH_CODE_2011("2011");

inline const CKZLString EH_CODE_2501(EH_PROTOCOL_FIRST);
inline const CKZLString EH_CODE_2502("2502");
inline const CKZLString EH_CODE_2503("2503");
inline const CKZLString EH_CODE_2504("2504");
inline const CKZLString EH_CODE_2505("2505");
inline const CKZLString EH_CODE_2506("2506");
inline const CKZLString EH_CODE_2507("2507");
inline const CKZLString EH_CODE_2508("2508");
inline const CKZLString EH_CODE_2509("2509");
inline const CKZLString EH_CODE_2510("2510");
inline const CKZLString EH_CODE_2511("2511");

inline const CKZLString EH_CODE_3001(EH_IO_FIRST);
inline const CKZLString EH_CODE_3002("3002");
inline const CKZLString EH_CODE_3003("3003");
inline const CKZLString EH_CODE_3004("3004");
inline const CKZLString EH_CODE_3005("3005");
inline const CKZLString EH_CODE_3006("3006");
inline const CKZLString EH_CODE_3007("3007");
inline const CKZLString EH_CODE_3008("3008");
inline const CKZLString EH_CODE_3009("3009");
inline const CKZLString EH_CODE_3010("3010");
inline const CKZLString EH_CODE_3011("3011");

inline const CKZLString EH_CODE_3501(EH_DIAGNOSTIC_FIRST);
inline const CKZLString EH_CODE_3502("3502");
inline const CKZLString EH_CODE_3503("3503");

inline const CKZLString EH_CODE_4001(EH_RANGE_FIRST);
inline const CKZLString EH_CODE_4002("4002");
inline const CKZLString EH_CODE_4003("4003");
inline const CKZLString EH_CODE_4004("4004");
inline const CKZLString EH_CODE_4005("4005");
inline const CKZLString EH_CODE_4006("4006");

inline const CKZLString EH_CODE_4501(EH_INVALIDARG_FIRST);
inline const CKZLString EH_CODE_4502("4502");
inline const CKZLString EH_CODE_4503("4503");
inline const CKZLString EH_CODE_4504("4504");
inline const CKZLString EH_CODE_4505("4505");
inline const CKZLString EH_CODE_4506("4506");
inline const CKZLString EH_CODE_4507("4507");
inline const CKZLString EH_CODE_4508("4508");
inline const CKZLString EH_CODE_4509("4509");
inline const CKZLString EH_CODE_4510("4510");
inline const CKZLString EH_CODE_4511("4511");
inline const CKZLString EH_CODE_4512("4512");
inline const CKZLString EH_CODE_4513("4513");
inline const CKZLString EH_CODE_4514("4514");
inline const CKZLString EH_CODE_4515("4515");
inline const CKZLString EH_CODE_4516("4516");
inline const CKZLString EH_CODE_4517("4517");
inline const CKZLString EH_CODE_4518("4518");
inline const CKZLString EH_CODE_4519("4519");
inline const CKZLString EH_CODE_4520("4520");
inline const CKZLString EH_CODE_4521("4521");
inline const CKZLString EH_CODE_4522("4522");
inline const CKZLString EH_CODE_4523("4523");
inline const CKZLString EH_CODE_4524("4524");
inline const CKZLString EH_CODE_4525("4525");
inline const CKZLString EH_CODE_4526("4526");
inline const CKZLString EH_CODE_4527("4527");
inline const CKZLString EH_CODE_4528("4528");
inline const CKZLString EH_CODE_4529("4529");
inline const CKZLString EH_CODE_4530("4530");
inline const CKZLString EH_CODE_4531("4531");
inline const CKZLString EH_CODE_4532("4532");
inline const CKZLString EH_CODE_4533("4533");
inline const CKZLString EH_CODE_4534("4534");
inline const CKZLString EH_CODE_4535("4535");
inline const CKZLString EH_CODE_4536("4536");
inline const CKZLString EH_CODE_4537("4537");
inline const CKZLString EH_CODE_4538("4538");
inline const CKZLString EH_CODE_4539("4539");
inline const CKZLString EH_CODE_4540("4540");
inline const CKZLString EH_CODE_4541("4541");
inline const CKZLString EH_CODE_4542("4542");
inline const CKZLString EH_CODE_4543("4543");

inline const CKZLString EH_CODE_5001(EH_ASSERTION_FIRST);
inline const CKZLString EH_CODE_5002("5002");

inline const CKZLString EH_CODE_5501(EH_VERIFICATION_FIRST);

inline const CKZLString EH_CODE_6001(EH_APPMISC_FIRST);

inline const CKZLString EH_CODE_6501(EH_SQL_FIRST);
inline const CKZLString EH_CODE_6502("6502");
inline const CKZLString EH_CODE_6503("6503");
inline const CKZLString EH_CODE_6504("6504");
inline const CKZLString EH_CODE_6505("6505");

inline const CKZLString EH_CODE_7001(EH_CONNECTION_FIRST);
inline const CKZLString EH_CODE_7002("7002");
inline const CKZLString EH_CODE_7003("7003");
inline const CKZLString EH_CODE_7005("7005");
inline const CKZLString EH_CODE_7007("7007");
inline const CKZLString EH_CODE_7008("7008");
inline const CKZLString EH_CODE_7009("7009");
inline const CKZLString EH_CODE_7010("7010");
inline const CKZLString EH_CODE_7011("7011");
inline const CKZLString EH_CODE_7012("7012");
inline const CKZLString EH_CODE_7013("7013");
inline const CKZLString EH_CODE_7014("7014");
inline const CKZLString EH_CODE_7015("7015");
inline const CKZLString EH_CODE_7016("7016");
inline const CKZLString EH_CODE_7017("7017");
inline const CKZLString EH_CODE_7018("7018");
inline const CKZLString EH_CODE_7019("7019");
inline const CKZLString EH_CODE_7020("7020");
inline const CKZLString EH_CODE_7021("7021");

inline const CKZLString EH_CODE_7501(EH_STATEMENT_FIRST);
inline const CKZLString EH_CODE_7502("7502");
inline const CKZLString EH_CODE_7503("7503");
inline const CKZLString EH_CODE_7504("7504");
inline const CKZLString EH_CODE_7505("7505");
inline const CKZLString EH_CODE_7506("7506");
inline const CKZLString EH_CODE_7507("7507");
inline const CKZLString EH_CODE_7508("7508");
inline const CKZLString EH_CODE_7509("7509");
inline const CKZLString EH_CODE_7510("7510");
inline const CKZLString EH_CODE_7511("7511");
inline const CKZLString EH_CODE_7512("7512");
inline const CKZLString EH_CODE_7513("7513");
inline const CKZLString EH_CODE_7514("7514");
inline const CKZLString EH_CODE_7515("7515");
inline const CKZLString EH_CODE_7516("7516");
inline const CKZLString EH_CODE_7517("7517");
inline const CKZLString EH_CODE_7518("7518");
inline const CKZLString EH_CODE_7519("7519");
inline const CKZLString EH_CODE_7520("7520");
inline const CKZLString EH_CODE_7521("7521");
inline const CKZLString EH_CODE_7522("7522");
inline const CKZLString EH_CODE_7523("7523");
inline const CKZLString EH_CODE_7524("7524");
inline const CKZLString EH_CODE_7525("7525");
inline const CKZLString EH_CODE_7526("7526");
inline const CKZLString EH_CODE_7527("7527");
inline const CKZLString EH_CODE_7528("7528");
inline const CKZLString EH_CODE_7529("7529");
inline const CKZLString EH_CODE_7530("7530");

inline const CKZLString EH_CODE_8001(EH_RESULTSET_FIRST);
inline const CKZLString EH_CODE_8002("8002");
inline const CKZLString EH_CODE_8003("8003");
inline const CKZLString EH_CODE_8004("8004");
inline const CKZLString EH_CODE_8005("8005");
inline const CKZLString EH_CODE_8006("8006");
inline const CKZLString EH_CODE_8007("8007");
inline const CKZLString EH_CODE_8008("8008");
inline const CKZLString EH_CODE_8009("8009");
inline const CKZLString EH_CODE_8010("8010");
inline const CKZLString EH_CODE_8011("8011");
inline const CKZLString EH_CODE_8012("8012");
inline const CKZLString EH_CODE_8013("8013");
inline const CKZLString EH_CODE_8014("8014");
inline const CKZLString EH_CODE_8015("8015");
inline const CKZLString EH_CODE_8016("8016");

inline const CKZLString EH_CODE_8501(EH_METADATA_FIRST);
inline const CKZLString EH_CODE_8502("8502");
inline const CKZLString EH_CODE_8503("8503");
inline const CKZLString EH_CODE_8504("8504");
inline const CKZLString EH_CODE_8505("8505");
inline const CKZLString EH_CODE_8506("8506");
inline const CKZLString EH_CODE_8507("8507");
inline const CKZLString EH_CODE_8508("8508");
inline const CKZLString EH_CODE_8509("8509");
inline const CKZLString EH_CODE_8510("8510");
inline const CKZLString EH_CODE_8511("8511");
inline const CKZLString EH_CODE_8512("8512");
inline const CKZLString EH_CODE_8513("8513");
inline const CKZLString EH_CODE_8514("8514");

inline const CKZLString EH_CODE_9001(EH_SQLMISC_FIRST);

inline const CKZLString EH_CODE_9501(EH_UNUSED_FIRST);

inline const CKZLString EH_CODE_9999(EH_DBMS_ERROR_CODE);

// Texts that several catalog entries share.
inline const CKZLString EH_TEXT_INIT_FAILED("Failed to initialize " + EH_PRODUCT_NAME + ".");
inline const CKZLString EH_TEXT_NO_MEMORY("Failed to allocate sufficient memory.");
inline const CKZLString EH_TEXT_CHECK_NETWORK(
    "Verify the network client software is properly installed and configured including TCP/IP "
    "(winsock).");
inline const CKZLString EH_TEXT_PORT_IN_USE(
    "Operating system reports specified port is already or possibly in use by another process.");
inline const CKZLString EH_TEXT_FAILED_TO("Failed to ");
inline const CKZLString EH_TEXT_FAILED_DUE_TO("Failed due to ");
inline const CKZLString EH_TEXT_CONNECTION_DENIED("Connection denied, ");
inline const CKZLString EH_TEXT_CHECK_URL(
    "Verify validity of specified URL connection string (syntax and values including: protocol, "
    "sub-protocol, IP address or DNS name, and port)");
inline const CKZLString EH_TEXT_TRY_LATER(
    "Try again later or contact database server administrator to increase the ");
inline const CKZLString EH_TEXT_UPDATE_FAILED("Failed to update record.");
inline const CKZLString EH_TEXT_DELETE_FAILED("Failed to delete record.");
inline const CKZLString EH_TEXT_INSERT_FAILED("Failed to insert record.");
inline const CKZLString EH_TEXT_RECORD_CHANGED(
    "Original database record modified since it was read, possibly by another user or application "
    "or the SQL where clause is invalid or incomplete.");
inline const CKZLString EH_TEXT_UNIQUE_NOT_PROJECTED(
    "All unique columns are not projected in the SQL statement where clause.");
inline const CKZLString EH_TEXT_BEST_ROW_NOT_PROJECTED(
    "Best row column identifier (primary key or unique index) not projected in SQL statement "
    "and/or it's value has not been set.");
inline const CKZLString EH_TEXT_LONG_COLUMNS(
    "Attempted to include more than one column in SQL UPDATE statement for a Long Varchar or Long "
    "Varbinary column.");
inline const CKZLString EH_TEXT_MANY_ROWS(
    "Statement attempted to modify more than 1 row, all columns must included in SQL WHERE clause "
    "or a unique row identifier needs to created on the table.");
inline const CKZLString EH_TEXT_MODIFY_FAILED("Failed to modify record");
inline const CKZLString EH_TEXT_UNUSED("Unused at this time.");

// The launchers' usage text: it starts with a line feed and has none at its end.
inline const CKZLString EH_SERVER_USAGE_TEXT(
    "\n"
    "Usage for Server:            vrnksrvr [-ipaddress a.b.c.d] [-port port#]\n"
    "Usage for Workgroup Server:  vrnk     [-ipaddress a.b.c.d] [-port port#]\n"
    " -ipaddress #s: specify an ipaddress of a.b.c.d to bind to, for multi-homed systems instead of "
    "default from network setup\n"
    " -port #: specify a port # to bind to, instead of the default port of 8889");
