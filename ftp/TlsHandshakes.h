// How the TLS handshakes of one FTP connection went, for tests and benchmarks.
#pragma once

// The control connection's handshake is a full one (each connection has a context of its own);
// each data connection's either resumes the control connection's session or, when the server
// would not resume it, is full again: certificate, key exchange and one more round trip.
struct TlsHandshakes {
    int control = 0;      // 1 once the control connection is encrypted
    int dataResumed = 0;  // data connections that resumed the control connection's session
    int dataFull = 0;     // data connections with a full handshake of their own
};
