#pragma once
// The data module: the tool's one connection and the one transaction of the import.
#include <string>
#include <string_view>

#include "dialogs.h"
#include "fb_client.h"
#include "ib_database.h"
#include "ib_query.h"
#include "ib_table.h"
#include "ib_transaction.h"

namespace tabload {

class TDM1 {
public:
    /// Loads the client library (throws EClientLibraryError when it cannot be loaded).
    explicit TDM1(Dialogs& dialogs, const std::string& clientLibrary = FbClient::DefaultLibraryName());
    /// Runs DataModuleDestroy.
    ~TDM1();
    TDM1(const TDM1&) = delete;
    TDM1& operator=(const TDM1&) = delete;

    /// Sets the connection settings and connects; shows its own failure and returns false.
    bool ConnectDatabase(std::string_view server, std::string_view database, std::string_view charset);
    /// Why the last ConnectDatabase failed, in the client's words (empty after a success).
    const std::string& ConnectFailureCause() const noexcept { return connectFailureCause_; }
    void DisconnectDatabase() noexcept;
    void OpenImportTransaction();
    void CommitIfActive();
    void RollbackIfActive();
    void DataModuleDestroy() noexcept;

private:
    FbClient client_;
    Dialogs& dialogs_;
    std::string connectFailureCause_;

public:
    TIBDatabase IBDB;
    TIBTransaction IBTR;
    TIBTable IBTB1;
    TIBQuery IBQR1;
};

}  // namespace tabload
