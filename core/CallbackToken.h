// Tokens through which platform callbacks (data consumers, and later function evaluation and
// PostScript conversion) name the host object they report to. A platform object may outlive
// the host object it was made for; the host object's destructor revokes its token, and a
// callback whose token is revoked finds no object and does nothing.
#pragma once
#include <cstdint>

#include "host/HostTypes.h"

// A new token for object (never 0); 0 only when the table is full.
uint32_t IssueCallbackToken(REALobject object);
// The object the token names, or nullptr once it is revoked (or for a token never issued).
REALobject CallbackTokenObject(uint32_t token);
// Ends the token; later lookups give nullptr. Revoking 0 or a revoked token does nothing.
void RevokeCallbackToken(uint32_t token);

// A token as a platform callback's info pointer, and back.
inline void *CallbackTokenInfo(uint32_t token) { return reinterpret_cast<void *>(uintptr_t(token)); }
inline uint32_t CallbackTokenOfInfo(void *info) { return uint32_t(reinterpret_cast<uintptr_t>(info)); }
