/*
 * Names the entries of the query maps that the URL password service builds from a URL and reads
 * back when it makes the store's key.
 */
#pragma once

// Keys and values of the item-dictionary queries, as the platform's
// keyring spells them.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassInternetPassword = "inet";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecAttrServer = "srvr";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrPath = "path";
// Held as an int, and left out of the map when the URL names no port.
inline constexpr const char* kSecAttrPort = "port";
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAuthenticationType = "atyp";
inline constexpr const char* kSecAttrAuthenticationTypeDefault = "dflt";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecReturnData = "r_Data";
