// Turns what the engine reports into the tokens of one response. The DONE of
// the latest statement is held back until the next token shows whether more
// follows, so that only the last token of a response lacks DONE_MORE.
#pragma once

#include <optional>
#include <string>

#include "AttentionWatch.h"
#include "Engine.h"
#include "Packets.h"
#include "Tokens.h"

namespace standin::tds {

class TokenSink final : public ResultSink {
public:
    TokenSink(ResponseWriter& writer, AttentionWatch& attention, std::string serverName)
        : writer_(writer), attention_(attention), serverName_(std::move(serverName)) {}

    // Inside an RPC every statement ends with DONEINPROC.
    void setInsideRpc(bool inside) { insideRpc_ = inside; }

    void beginRows(const std::vector<Column>& columns) override;
    void row(const std::vector<Value>& values) override;
    void statementDone(uint64_t rowCount, bool hasCount, bool error, bool inProc) override;
    void message(const ServerMessage& message) override;
    void databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) override;
    bool cancelRequested() const override { return broken_ || attention_.poll(); }

    // An error (severity above 10) was reported since the last call to
    // takeErrorSeen.
    bool takeErrorSeen() {
        bool seen = errorSeen_;
        errorSeen_ = false;
        return seen;
    }

    // Ends one RPC of the message: RETURNSTATUS, the prepared handle if any,
    // DONEPROC. The last RPC's DONEPROC ends the response.
    void endRpc(int32_t returnStatus, const std::optional<RpcParam>& handle, uint16_t handleOrdinal, bool error,
                bool lastOfMessage);
    // Ends a batch: the held DONE becomes final, or a plain DONE if the batch
    // produced none.
    void endBatch();
    // Ends any response with the attention acknowledgement when an attention
    // arrived; returns whether it did.
    bool endWithAttentionIfRequested();
    bool broken() const { return broken_; }

private:
    struct HeldDone {
        TokenType token;
        uint16_t status;
        uint64_t rowCount;
    };
    bool skipping() const { return cancelRequested(); }
    void releaseHeldDone(bool more);
    void flush();
    void finish();

    ResponseWriter& writer_;
    AttentionWatch& attention_;
    std::string serverName_;
    bool insideRpc_ = false;
    bool broken_ = false;
    bool errorSeen_ = false;
    bool finished_ = false;
    std::optional<HeldDone> held_;
    std::vector<Column> columns_;
};

}  // namespace standin::tds
