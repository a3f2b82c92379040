#include "DM.h"

#include "errors.h"
#include "texts.h"

namespace tabload {

TDM1::TDM1(Dialogs& dialogs, const std::string& clientLibrary)
    : client_(clientLibrary), dialogs_(dialogs), IBDB(client_, dialogs), IBTR(IBDB), IBTB1(IBDB, IBTR),
      IBQR1(IBDB, IBTR) {}

TDM1::~TDM1() { DataModuleDestroy(); }

bool TDM1::ConnectDatabase(std::string_view server, std::string_view database, std::string_view charset) {
    IBDB.Params.clear();
    IBDB.DatabaseName = server.empty() ? std::string(database)
                                       : std::string(server) + ":" + std::string(database);
    if (!charset.empty()) IBDB.Params.push_back("lc_ctype=" + std::string(charset));
    connectFailureCause_.clear();
    try {
        IBDB.Open();
        return true;
    } catch (const std::exception& e) {
        connectFailureCause_ = DiagnosticText(e);
        // The cause is not shown; one message for every kind of failure.
        dialogs_.ShowMessage(texts::kConnectFailed, texts::kErrorCaption, MessageIcon::Error, MessageOwner::None);
        return false;
    }
}

void TDM1::DisconnectDatabase() noexcept {
    // Statements go before the connection; the transaction ends as closing the
    // database ends it: committed, unless the server refuses.
    IBQR1.Unprepare();
    IBTB1.Close();
    IBTR.EndOnDisconnect();
    IBDB.Close();
}

void TDM1::OpenImportTransaction() { IBTR.StartTransaction(); }

void TDM1::CommitIfActive() {
    if (IBTR.InTransaction()) IBTR.Commit();
}

void TDM1::RollbackIfActive() {
    if (IBTR.InTransaction()) IBTR.Rollback();
}

void TDM1::DataModuleDestroy() noexcept { DisconnectDatabase(); }

}  // namespace tabload
