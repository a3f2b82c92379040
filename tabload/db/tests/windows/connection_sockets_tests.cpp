// The process's sockets as Winsock has them: what the Windows client library opens its
// connection with. Real sockets over the loopback: a listener of the test's own, a
// connection to it, and a datagram socket that must be left alone.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "connection_sockets.h"

namespace tabload {
namespace {

class Winsock : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(listener_, INVALID_SOCKET);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
        int length = sizeof address_;
        ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length), 0);
    }
    void TearDown() override {
        for (const SOCKET s : {client_, accepted_, datagram_, listener_})
            if (s != INVALID_SOCKET) closesocket(s);
        WSACleanup();
    }
    // A connection to the listener, and a datagram socket beside it.
    void Open() {
        client_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
        accepted_ = accept(listener_, nullptr, nullptr);
        ASSERT_NE(accepted_, INVALID_SOCKET);
        datagram_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(datagram_, INVALID_SOCKET);
    }
    static bool Holds(const std::vector<int>& sockets, SOCKET s) {
        return std::find(sockets.begin(), sockets.end(), static_cast<int>(s)) != sockets.end();
    }

    SOCKET listener_ = INVALID_SOCKET, client_ = INVALID_SOCKET, accepted_ = INVALID_SOCKET,
           datagram_ = INVALID_SOCKET;
    sockaddr_in address_{};
};

TEST_F(Winsock, WhatWasOpenedSinceTheSnapshotAndOnlyThat) {
    const SocketSnapshot before = SocketSnapshot::Take();
    EXPECT_TRUE(before.OpenedSince().empty());
    Open();
    const std::vector<int> opened = before.OpenedSince();
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_TRUE(Holds(opened, client_));
    EXPECT_TRUE(Holds(opened, accepted_));
    EXPECT_TRUE(Holds(opened, datagram_));
    EXPECT_FALSE(Holds(opened, listener_));

    // A socket closed and its handle given out again is a new one.
    const SocketSnapshot now = SocketSnapshot::Take();
    closesocket(client_);
    client_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    EXPECT_TRUE(Holds(now.OpenedSince(), client_));
}

TEST_F(Winsock, TheLimitGoesOnTcpConnectionsWithKeepaliveOn) {
    Open();
    const std::vector<int> sockets{static_cast<int>(client_), static_cast<int>(datagram_)};
    EXPECT_EQ(LimitSilence(sockets, 0), 0);
    BOOL keepAlive = FALSE;
    int length = sizeof keepAlive;
    ASSERT_EQ(getsockopt(client_, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&keepAlive), &length), 0);
    EXPECT_FALSE(keepAlive);
    EXPECT_EQ(LimitSilence(sockets, 8), 1);
    ASSERT_EQ(getsockopt(client_, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&keepAlive), &length), 0);
    EXPECT_TRUE(keepAlive);
}

TEST_F(Winsock, ShuttingDownEndsAWaitingReceiveAtOnceAndLeavesDatagramsAlone) {
    Open();
    auto waiting = std::async(std::launch::async, [this] {
        char byte = 0;
        return recv(client_, &byte, 1, 0);
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ShutDownConnections({static_cast<int>(client_), static_cast<int>(datagram_)});
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LE(waiting.get(), 0);
    const char byte = 'x';
    EXPECT_EQ(sendto(datagram_, &byte, 1, 0, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 1);
}

}  // namespace
}  // namespace tabload
