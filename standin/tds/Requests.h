// Decoding of the client's requests after login: SQL batch, RPC and
// transaction-manager messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ByteIO.h"
#include "Engine.h"

namespace standin::tds {

std::string decodeSqlBatch(const std::vector<uint8_t>& payload, uint32_t tdsVersion = kTds74);

struct RpcRequest {
    std::string procName;  // the well-known name when the client sent a ProcID
    uint16_t procId = 0;   // 0 when the client sent a name
    std::vector<RpcParam> params;
};

std::vector<RpcRequest> decodeRpc(const std::vector<uint8_t>& payload, uint32_t tdsVersion = kTds74);

enum class TransactionRequestType : uint16_t { Begin = 5, Commit = 7, Rollback = 8 };

struct TransactionRequest {
    TransactionRequestType type = TransactionRequestType::Begin;
    bool beginNew = false;  // commit or rollback that opens the next transaction
};

TransactionRequest decodeTransactionRequest(const std::vector<uint8_t>& payload, uint32_t tdsVersion = kTds74);

}  // namespace standin::tds
