#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "platform/cloud/db/change_set_aside.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/field_times.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/write_folding.h"

namespace qh::platform::cloud::detail {

enum class OpKind;

// The document stream's frames, shared by the app's link and the server's side: each binary
// frame is one map whose "t" names the message; documents travel in their stored encoding and
// batches in the pending queue's, so neither end re-encodes what it keeps.
namespace stream {

QByteArray encode(const CloudMap &frame);
// Throws CloudException("internal") for a malformed frame.
CloudMap decode(const QByteArray &bytes);

CloudValue changesValue(const std::vector<DocumentStore::Change> &changes);
// The frames the server sends most, written straight to the bytes encode() gives their maps:
// an "ack" (from: a folded write's first batch), and a "changes" frame of these documents.
QByteArray encodeAck(std::int64_t id, std::optional<std::int64_t> from, std::int64_t version, const std::vector<ChangeSetAside> &setAside);
QByteArray encodeChanges(const std::vector<const DocumentStore::Change *> &changes, std::int64_t upTo);
std::vector<DocumentStore::Change> changesFrom(const CloudValue &value);

QByteArray encodeBatch(OpKind kind, const std::vector<Mutation> &mutations);
std::vector<Mutation> decodeBatch(const QByteArray &bytes, OpKind *kind = nullptr);

// What a write frame says of when and on what its batch was made ("madeAt", "bases", and
// "clockOffset" where the app knew how far its clock ran from the server's); a frame without
// them (an older app's) gives none.
void putBasis(CloudMap &frame, const WriteBasis &basis);
std::optional<WriteBasis> basisOf(const CloudMap &frame);

// A folded write's frame: "id" its last batch's, "from" its first's, "batch" its writes, and
// per batch that kept one its basis ("parts", each with its kind "k" and the fields it carries
// "fieldTimes"), with "of" naming each write's. Only a server whose welcome says "folds" is sent
// one; a frame without "from" is a single batch's.
void putFolded(CloudMap &frame, const FoldedWrite &write);
// nullopt for a single batch's frame; throws CloudException for a malformed folded one.
std::optional<FoldedWrite> foldedOf(const CloudMap &frame);

// What of a write the server set aside for a later change elsewhere, on its "ack" ("setAside").
void putSetAside(CloudMap &frame, const std::vector<ChangeSetAside> &setAside);
std::vector<ChangeSetAside> setAsideOf(const CloudMap &frame);

// The frame's text and integer fields; empty and 0 when missing.
QString text(const CloudMap &frame, const char *key);
std::int64_t integer(const CloudMap &frame, const char *key);

// Documents a changes frame carries at most.
constexpr int kChunk = 500;

// At most this many write frames, and about this many bytes of them, wait for their answers at
// once; the rest of the queue goes as answers come back. A queue of hundreds of changes made
// offline then never floods the server's reading, and an answer is never far behind.
constexpr std::size_t kWindowFrames = 32;
constexpr qint64 kWindowBytes = 512 * 1024;

} // namespace stream

} // namespace qh::platform::cloud::detail
