#include "TokenSink.h"

namespace standin::tds {

void TokenSink::flush() {
    try {
        writer_.flushFullPackets();
    } catch (const ConnectionLost&) {
        broken_ = true;
    }
}

void TokenSink::finish() {
    if (finished_ || broken_) return;
    finished_ = true;
    try {
        writer_.finishMessage();
    } catch (const ConnectionLost&) {
        broken_ = true;
    }
}

void TokenSink::releaseHeldDone(bool more) {
    if (!held_) return;
    writeDone(writer_.tokens(), held_->token, uint16_t(held_->status | (more ? DoneMore : 0)), held_->rowCount);
    held_.reset();
}

void TokenSink::beginRows(const std::vector<Column>& columns) {
    if (skipping()) return;
    releaseHeldDone(true);
    columns_ = columns;
    writeColMetadata(writer_.tokens(), columns_);
    flush();
}

void TokenSink::row(const std::vector<Value>& values) {
    if (skipping()) return;
    writeRow(writer_.tokens(), columns_, values);
    flush();
}

void TokenSink::statementDone(uint64_t rowCount, bool hasCount, bool error, bool inProc) {
    if (error) errorSeen_ = true;
    if (skipping()) return;
    releaseHeldDone(true);
    uint16_t status = uint16_t((hasCount ? DoneCount : 0) | (error ? DoneError : 0));
    held_ = HeldDone{inProc || insideRpc_ ? DoneInProcToken : DoneToken, status, hasCount ? rowCount : 0};
}

void TokenSink::message(const ServerMessage& message) {
    if (message.severity > 10) errorSeen_ = true;
    if (skipping()) return;
    releaseHeldDone(true);
    writeMessage(writer_.tokens(), message, serverName_);
    flush();
}

void TokenSink::databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) {
    if (skipping()) return;
    releaseHeldDone(true);
    writeEnvChange(writer_.tokens(), EnvDatabase, newDatabase, oldDatabase);
    flush();
}

bool TokenSink::endWithAttentionIfRequested() {
    if (!attention_.seen() || broken_) return false;
    // Tokens already collected stay whole, so the client can read up to the
    // acknowledgement and discard what precedes it.
    releaseHeldDone(true);
    writeDone(writer_.tokens(), DoneToken, DoneAttention, 0);
    finish();
    return true;
}

void TokenSink::endBatch() {
    if (endWithAttentionIfRequested()) return;
    if (broken_) return;
    if (held_ && held_->token == DoneToken) {
        releaseHeldDone(false);
    } else {
        // A DONEINPROC does not end a batch: a plain DONE follows it.
        releaseHeldDone(true);
        writeDone(writer_.tokens(), DoneToken, DoneFinal, 0);
    }
    finish();
}

void TokenSink::endRpc(int32_t returnStatus, const std::optional<RpcParam>& handle, uint16_t handleOrdinal, bool error,
                       bool lastOfMessage) {
    if (broken_ || finished_) return;
    if (attention_.seen()) {
        endWithAttentionIfRequested();
        return;
    }
    releaseHeldDone(true);
    writeReturnStatus(writer_.tokens(), returnStatus);
    if (handle) writeReturnValue(writer_.tokens(), handleOrdinal, handle->name, handle->type, handle->value);
    uint16_t status = uint16_t((error ? DoneError : 0) | (lastOfMessage ? 0 : DoneMore));
    writeDone(writer_.tokens(), DoneProcToken, status, 0);
    if (lastOfMessage) finish();
    else flush();
}

}  // namespace standin::tds
