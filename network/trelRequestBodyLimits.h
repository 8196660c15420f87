#pragma once
// The largest request-record message each request code of the request port
// takes after its header, and the one limit of the admin port's records.
// A body announced longer is refused before a byte of it is read or
// reserved, and the connection is closed without an answer (the same end as
// a body that cannot be read).
//
// Tiers, by what the code's request record holds (each code's tier is in
// its row of the request port's code table, trelRequestPortWorker::Codes):
//   kSmall    16 KiB  a few names, labels and flags;
//   kNotes    64 KiB  records with a free-text note or comment, and the
//                     raw body of a bump;
//   kLists     8 MiB  records and raw-style bodies with lists of documents,
//                     revisions, search criteria or report items;
//   kCheckIn  16 MiB  the check-in record, whose revision carries its
//                     configurations, properties and references.
// A list tier holds tens of thousands of entries of full-length paths.
//
// Every body being received also reserves its length from the process-wide
// budget (XMLStoreBudget::ForReceivedBodies) until its request ends.
#include <cstdint>

namespace trelRequestBodyLimits {

inline constexpr int32_t kSmall = 16 * 1024;
inline constexpr int32_t kNotes = 64 * 1024;
inline constexpr int32_t kLists = 8 * 1024 * 1024;
inline constexpr int32_t kCheckIn = 16 * 1024 * 1024;
// Admin-port records (administrators only; one admin request runs at a
// time): revision schemes, status definitions and restore lists.
inline constexpr int32_t kAdminRecord = 16 * 1024 * 1024;
// Admin-port raw bodies (BodyLength bytes after the frame: a project's
// record, or a project's access list of names).
inline constexpr int32_t kAdminRawBody = 16 * 1024 * 1024;

// The limit of a request-port code as its row gives it (codes that read no
// body, and codes without a row, get kSmall).
int32_t ForRequestCode(int32_t code);

} // namespace trelRequestBodyLimits
