// The error vocabulary shared by both libraries: the product identity, the bracketed category
// headers of exception texts, the category codes, the bounds of each category's code range, one
// constant per error code of the catalog, and the texts several catalog entries share.
//
// Every constant is a CEHText, fixed at compile time (composed ones are joined by the compiler):
// nothing is built at start-up, so a constant is ready in any static initialiser of any unit, and
// it converts to CKZLString wherever one is taken. The error-code constants EH_CODE_<code> are
// generated with the catalog's table from the catalog's data (tools/errcatalog.txt), so a code
// has a constant exactly when the catalog has an entry for it.
#pragma once

#include "vrnk/ehcodes.h"
#include "vrnk/ehtext.h"

// Identity.
inline constexpr CEHText EH_COMPANY_NAME{"Halvorn"};
inline constexpr CEHText EH_PRODUCT_NAME{"Varnisk Server"};
inline constexpr CEHText EH_BUILD_NUMBER{"219"};
inline constexpr CEHText EH_VERSION_MAJOR{"1"};
inline constexpr CEHText EH_VERSION_MINOR{"1a"};
inline constexpr CEHText EH_COMPANY_HEADER{"[" + EH_COMPANY_NAME + "]"};
inline constexpr CEHText EH_PRODUCT_HEADER{"[" + EH_PRODUCT_NAME + "]"};
inline constexpr CEHText EH_VERSION_HEADER{"[Version: " + EH_VERSION_MAJOR + "." +
                                           EH_VERSION_MINOR + " - Build: " + EH_BUILD_NUMBER + "]"};
inline constexpr CEHText EH_IDENTITY_HEADER{EH_COMPANY_HEADER + EH_PRODUCT_HEADER +
                                            EH_VERSION_HEADER};

// Category headers: the bracketed path from the identity down to each category.
inline constexpr CEHText EH_GENERAL_HEADER{EH_IDENTITY_HEADER + "[General]"};
inline constexpr CEHText EH_UNKNOWN_HEADER{EH_IDENTITY_HEADER + "[Unknown]"};
inline constexpr CEHText EH_OBJECT_HEADER{EH_IDENTITY_HEADER + "[Object]"};
inline constexpr CEHText EH_UNUSED_HEADER{EH_IDENTITY_HEADER + "[Unused]"};
inline constexpr CEHText EH_APPLICATION_HEADER{EH_IDENTITY_HEADER + "[Application]"};
inline constexpr CEHText EH_NOSUPPORT_HEADER{EH_APPLICATION_HEADER + "[NoSupport]"};
inline constexpr CEHText EH_MEMORY_HEADER{EH_APPLICATION_HEADER + "[Memory]"};
inline constexpr CEHText EH_COMMUNICATION_HEADER{EH_APPLICATION_HEADER + "[Communication]"};
inline constexpr CEHText EH_PROTOCOL_HEADER{EH_COMMUNICATION_HEADER + "[Protocol]"};
inline constexpr CEHText EH_IO_HEADER{EH_APPLICATION_HEADER + "[IO]"};
inline constexpr CEHText EH_DIAGNOSTIC_HEADER{EH_APPLICATION_HEADER + "[Diagnostic]"};
inline constexpr CEHText EH_RANGE_HEADER{EH_DIAGNOSTIC_HEADER + "[Range]"};
// Kept: "Arguement" misspelt, because clients and logs match the headers as they have always read.
inline constexpr CEHText EH_INVALIDARG_HEADER{EH_DIAGNOSTIC_HEADER + "[InvalidArguement]"};
inline constexpr CEHText EH_ASSERTION_HEADER{EH_DIAGNOSTIC_HEADER + "[Assertion]"};
inline constexpr CEHText EH_VERIFICATION_HEADER{EH_DIAGNOSTIC_HEADER + "[Verification]"};
// Kept: the miscellaneous application header below [Diagnostic], unlike its class, because clients
// and logs match the headers as they have always read.
inline constexpr CEHText EH_APPMISC_HEADER{EH_DIAGNOSTIC_HEADER + "[ApplicationMisc]"};
inline constexpr CEHText EH_SQL_HEADER{EH_IDENTITY_HEADER + "[SQL]"};
inline constexpr CEHText EH_CONNECTION_HEADER{EH_SQL_HEADER + "[Connection]"};
inline constexpr CEHText EH_STATEMENT_HEADER{EH_SQL_HEADER + "[Statement]"};
inline constexpr CEHText EH_RESULTSET_HEADER{EH_SQL_HEADER + "[ResultSet]"};
inline constexpr CEHText EH_METADATA_HEADER{EH_SQL_HEADER + "[MetaData]"};
inline constexpr CEHText EH_SQLMISC_HEADER{EH_SQL_HEADER + "[SQLMisc]"};
inline constexpr CEHText EH_DRIVERMANAGER_HEADER{EH_IDENTITY_HEADER + "[Driver Manager]"};
inline constexpr CEHText EH_DRIVER_HEADER{EH_IDENTITY_HEADER + "[Driver]"};

// Category codes: two to four upper-case letters. A catalog key is a category code directly
// followed by a 4-digit error code ("COMM2001", "IO3004"), so the code is its last four characters.
inline constexpr CEHText EH_COMPANY_CATEGORY{"HLVN"};
inline constexpr CEHText EH_PRODUCT_CATEGORY{"VRNK"};
inline constexpr CEHText EH_GENERAL_CATEGORY{"GNRL"};
inline constexpr CEHText EH_UNKNOWN_CATEGORY{"UNKN"};
inline constexpr CEHText EH_OBJECT_CATEGORY{"OBJ"};
inline constexpr CEHText EH_UNUSED_CATEGORY{"UNSD"};
inline constexpr CEHText EH_APPLICATION_CATEGORY{"APP"};
inline constexpr CEHText EH_NOSUPPORT_CATEGORY{"NSPT"};
inline constexpr CEHText EH_MEMORY_CATEGORY{"MEMR"};
inline constexpr CEHText EH_COMMUNICATION_CATEGORY{"COMM"};
inline constexpr CEHText EH_PROTOCOL_CATEGORY{"PROT"};
inline constexpr CEHText EH_IO_CATEGORY{"IO"};
inline constexpr CEHText EH_DIAGNOSTIC_CATEGORY{"DIAG"};
inline constexpr CEHText EH_RANGE_CATEGORY{"RANG"};
inline constexpr CEHText EH_INVALIDARG_CATEGORY{"INVA"};
inline constexpr CEHText EH_ASSERTION_CATEGORY{"ASST"};
inline constexpr CEHText EH_VERIFICATION_CATEGORY{"VERF"};
inline constexpr CEHText EH_APPMISC_CATEGORY{"APPM"};
inline constexpr CEHText EH_SQL_CATEGORY{"SQL"};
inline constexpr CEHText EH_CONNECTION_CATEGORY{"CNCT"};
inline constexpr CEHText EH_STATEMENT_CATEGORY{"STMT"};
inline constexpr CEHText EH_RESULTSET_CATEGORY{"RSET"};
inline constexpr CEHText EH_METADATA_CATEGORY{"MTDT"};
inline constexpr CEHText EH_SQLMISC_CATEGORY{"SQLM"};

// Code ranges: each category owns the codes from its first to its last, compared as text (all
// codes are four digits, so text order is numeric order). "0000" is the unknown error; "9999",
// an error reported by a database engine or its client library, belongs to every SQL category.
inline constexpr CEHText EH_UNKNOWN_CODE{"0000"};
inline constexpr CEHText EH_GENERAL_FIRST{"0001"};
inline constexpr CEHText EH_GENERAL_LAST{"0500"};
inline constexpr CEHText EH_APPLICATION_FIRST{"0501"};
inline constexpr CEHText EH_APPLICATION_LAST{"1000"};
inline constexpr CEHText EH_NOSUPPORT_FIRST{"1001"};
inline constexpr CEHText EH_NOSUPPORT_LAST{"1500"};
inline constexpr CEHText EH_MEMORY_FIRST{"1501"};
inline constexpr CEHText EH_MEMORY_LAST{"2000"};
inline constexpr CEHText EH_COMMUNICATION_FIRST{"2001"};
inline constexpr CEHText EH_COMMUNICATION_LAST{"2500"};
inline constexpr CEHText EH_PROTOCOL_FIRST{"2501"};
inline constexpr CEHText EH_PROTOCOL_LAST{"3000"};
inline constexpr CEHText EH_IO_FIRST{"3001"};
inline constexpr CEHText EH_IO_LAST{"3500"};
inline constexpr CEHText EH_DIAGNOSTIC_FIRST{"3501"};
inline constexpr CEHText EH_DIAGNOSTIC_LAST{"4000"};
inline constexpr CEHText EH_RANGE_FIRST{"4001"};
inline constexpr CEHText EH_RANGE_LAST{"4500"};
inline constexpr CEHText EH_INVALIDARG_FIRST{"4501"};
inline constexpr CEHText EH_INVALIDARG_LAST{"5000"};
inline constexpr CEHText EH_ASSERTION_FIRST{"5001"};
inline constexpr CEHText EH_ASSERTION_LAST{"5500"};
inline constexpr CEHText EH_VERIFICATION_FIRST{"5501"};
inline constexpr CEHText EH_VERIFICATION_LAST{"6000"};
inline constexpr CEHText EH_APPMISC_FIRST{"6001"};
inline constexpr CEHText EH_APPMISC_LAST{"6500"};
inline constexpr CEHText EH_SQL_FIRST{"6501"};
inline constexpr CEHText EH_SQL_LAST{"7000"};
inline constexpr CEHText EH_CONNECTION_FIRST{"7001"};
inline constexpr CEHText EH_CONNECTION_LAST{"7500"};
inline constexpr CEHText EH_STATEMENT_FIRST{"7501"};
inline constexpr CEHText EH_STATEMENT_LAST{"8000"};
inline constexpr CEHText EH_RESULTSET_FIRST{"8001"};
inline constexpr CEHText EH_RESULTSET_LAST{"8500"};
inline constexpr CEHText EH_METADATA_FIRST{"8501"};
inline constexpr CEHText EH_METADATA_LAST{"9000"};
inline constexpr CEHText EH_SQLMISC_FIRST{"9001"};
inline constexpr CEHText EH_SQLMISC_LAST{"9500"};
inline constexpr CEHText EH_UNUSED_FIRST{"9501"};
inline constexpr CEHText EH_UNUSED_LAST{"9998"};
inline constexpr CEHText EH_DBMS_ERROR_CODE{"9999"};

// Texts that several catalog entries share.
inline constexpr CEHText EH_TEXT_INIT_FAILED{"Failed to initialize " + EH_PRODUCT_NAME + "."};
inline constexpr CEHText EH_TEXT_NO_MEMORY{"Failed to allocate sufficient memory."};
inline constexpr CEHText EH_TEXT_CHECK_NETWORK{
    "Verify the network client software is properly installed and configured including TCP/IP "
    "(winsock)."};
inline constexpr CEHText EH_TEXT_PORT_IN_USE{
    "Operating system reports specified port is already or possibly in use by another process."};
inline constexpr CEHText EH_TEXT_FAILED_TO{"Failed to "};
inline constexpr CEHText EH_TEXT_FAILED_DUE_TO{"Failed due to "};
inline constexpr CEHText EH_TEXT_CONNECTION_DENIED{"Connection denied, "};
inline constexpr CEHText EH_TEXT_CHECK_URL{
    "Verify validity of specified URL connection string (syntax and values including: protocol, "
    "sub-protocol, IP address or DNS name, and port)"};
inline constexpr CEHText EH_TEXT_TRY_LATER{
    "Try again later or contact database server administrator to increase the "};
inline constexpr CEHText EH_TEXT_UPDATE_FAILED{"Failed to update record."};
inline constexpr CEHText EH_TEXT_DELETE_FAILED{"Failed to delete record."};
inline constexpr CEHText EH_TEXT_INSERT_FAILED{"Failed to insert record."};
inline constexpr CEHText EH_TEXT_RECORD_CHANGED{
    "Original database record modified since it was read, possibly by another user or application "
    "or the SQL where clause is invalid or incomplete."};
inline constexpr CEHText EH_TEXT_UNIQUE_NOT_PROJECTED{
    "All unique columns are not projected in the SQL statement where clause."};
inline constexpr CEHText EH_TEXT_BEST_ROW_NOT_PROJECTED{
    "Best row column identifier (primary key or unique index) not projected in SQL statement "
    "and/or it's value has not been set."};
inline constexpr CEHText EH_TEXT_LONG_COLUMNS{
    "Attempted to include more than one column in SQL UPDATE statement for a Long Varchar or Long "
    "Varbinary column."};
inline constexpr CEHText EH_TEXT_MANY_ROWS{
    "Statement attempted to modify more than 1 row, all columns must included in SQL WHERE clause "
    "or a unique row identifier needs to created on the table."};
inline constexpr CEHText EH_TEXT_MODIFY_FAILED{"Failed to modify record"};
inline constexpr CEHText EH_TEXT_UNUSED{"Unused at this time."};

// The launchers' usage text: it starts with a line feed and has none at its end.
inline constexpr CEHText EH_SERVER_USAGE_TEXT{
    "\n"
    "Usage for Server:            vrnksrvr [-ipaddress a.b.c.d] [-port port#]\n"
    "Usage for Workgroup Server:  vrnk     [-ipaddress a.b.c.d] [-port port#]\n"
    " -ipaddress #s: specify an ipaddress of a.b.c.d to bind to, for multi-homed systems instead of "
    "default from network setup\n"
    " -port #: specify a port # to bind to, instead of the default port of 8889"};
