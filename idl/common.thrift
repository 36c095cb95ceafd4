// Wire types shared by the admin service and the CLI service.
//
// Field names go on the wire and into debug texts exactly as written here,
// including the historical spellings (Direcotry, alogoUsed, methodes,
// userGroupMemebership); renaming any of them changes the protocol.

namespace cpp kelvora.thrift.common

// ---------------------------------------------------------------------------
// Exceptions a server uses to reject a call.
// ---------------------------------------------------------------------------

// The call is refused for want of authorisation.
exception Unauthorized {
}

exception InvalidData {
}

exception DirecotryServiceQueryPermission {
}

// saveUserDatabase failed; reason carries the server's text.
exception saveUserDatabaseException {
  1: string reason
}

// ---------------------------------------------------------------------------
// User database.
// ---------------------------------------------------------------------------

struct VXUser {
  1: i32 uid
  2: i64 lastUpdated
  3: bool disabled
  4: string name
  5: string description
  // passwordSet is true exactly when password carries a password.
  6: bool passwordSet
  7: string password
  // Written only when its isset flag is set: absent and empty differ.
  8: optional list<string> groups
}

struct VXGroup {
  1: i32 gid
  2: i64 lastUpdated
  3: string name
  4: string description
  5: list<string> groupUsers
}

struct VXDomain {
  1: i64 lastUpdated
  2: string netBiosName
  3: string dnsName
}

struct VXUserDatabase {
  1: VXDomain domain
  2: list<VXUser> users
  3: list<VXGroup> groups
}

// ---------------------------------------------------------------------------
// Logon.
// ---------------------------------------------------------------------------

struct LoginAuthInfo {
  1: bool useOtherAuthInfo
  2: string userName
  3: string domain
  4: string password
  5: string otherAuthInfo
  6: optional bool generateSSOToken
}

struct AuthToken {
  1: string token
  2: i64 tokenRenew
  3: i64 tokenExpiration
}

struct LogonExResults {
  1: optional AuthToken authToken
  2: optional string twoFARequestID
  3: optional string twoFAauthToken
  4: optional string encryptedData
}

struct LogonEx2FAResults {
  1: bool finishedAuth
  2: optional AuthToken authToken
  3: optional string encryptedData
}

// ---------------------------------------------------------------------------
// Directory, certificate and server information.
// ---------------------------------------------------------------------------

struct DomainInfo {
  1: bool localDomain
  2: string netBiosName
  3: string dnsName
}

struct UserGroupInfo {
  1: bool group
  2: string name
  3: string description
  4: string netBiosDomain
  5: bool userDisabled
}

struct UserGroupInfoResolve {
  1: string name2resolve
  2: string nameResolved
  3: optional i8 type
}

struct CertInfo {
  1: i32 error
  2: i32 version
  3: i32 serialNumber
  4: string issuerName
  5: string alogoUsed
  6: string activationDate
  7: string expireDate
  8: string certHostName
}

// One switch per TLS protocol version: 1.0, 1.1, 1.2 and 1.3.
struct SSLConfig {
  1: bool tlsv10
  2: bool tlsv11
  3: bool tlsv12
  4: bool tlsv13
}

struct ServerWebInfo {
  1: string serverName
  2: string serverOS
  3: string version
  4: string loginUserName
}

// ---------------------------------------------------------------------------
// Remote-desktop gateway: connections, policies and icons.
// ---------------------------------------------------------------------------

// Numbering is not contiguous: nothing is named 4 to 15 or 128.
enum IconType {
  TYPE_NONE = 0
  TYPE_DESKTOP_STD = 1
  TYPE_REMOTEAPP_STD = 2
  TYPE_ICON = 3
  TYPE_PNG_16 = 16
  TYPE_PNG_32 = 32
  TYPE_PNG_48 = 48
  TYPE_PNG_64 = 64
  TYPE_PNG_100 = 100
  TYPE_PNG_256 = 256
}

// The numeric fields (times, durations, port, protocol, transportMode) are
// carried and printed as the gateway reports them; nothing in this suite
// interprets them.
struct RDGatewayConnectionStatistic {
  1: string connectionCookie
  2: i32 connectionID
  3: string userName
  4: i64 connectedOn
  5: i64 connectionDuration
  6: i64 inactiveDuration
  7: string targetComputer
  8: string clientIP
  9: i16 port
  10: i16 protocol
  11: i64 byteSent
  12: i64 bytesReceived
  13: optional i8 transportMode
  14: optional string countryCodeClient
  15: optional string countryCodeTarget
}

// policyOrder, methodes, redirection and customDeviceOptions are gateway
// codes that this suite carries unchanged and does not interpret.
struct ConnectionAuthorizationPolicy {
  1: i32 uid
  2: string policyName
  3: i16 policyOrder
  4: bool enabled
  5: i32 methodes
  6: list<string> userGroupMemebership
  7: list<string> clientComputerGroupMembership
  8: i16 redirection
  9: i16 customDeviceOptions
  10: i64 lastUpdated
}

struct ResourceAuthorizationPolicy {
  1: i32 uid
  2: string policyName
  3: string policyDescription
  4: bool enabled
  5: list<string> userGroups
  6: list<string> computerIps
  7: string portList
  8: i64 lastUpdated
}

// The only field of this IDL with a declared default, so its isset flag
// starts set.
struct Icon {
  1: IconType iconType = IconType.TYPE_NONE
  2: binary data
}
