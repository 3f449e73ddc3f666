// The game connection against the real test server over loopback: an application with a
// seat of its own, a connection that asks that application, a recording action log, and
// the test server with its game layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/helpers.h"
#include "client/net/main_connection.h"
#include "platform/sys/profile.h"
#include "testbed/server/game_requests.h"
#include "testbed/server/test_server.h"
#include "tests/base/socket_test_util.h"
#include "tests/client/client_test_util.h"

namespace connection_test {

using socket_test::Bytes;

struct SeatSpec {
    int user_id = 88;
    int room = 3;
    int table = 12;
    int chair = 2;
    int look_on = 0;
    int game_id = 7;
    int room_configs = 0;
};

// An application object with the seat's command-line values and the own player record.
class SeatApp : public client_test::TestApp {
public:
    SeatApp(std::string folder, const SeatSpec& seat) : TestApp(std::move(folder)) {
        hall_line_.game_id = seat.game_id;
        hall_line_.room_id = seat.room;
        hall_line_.user_id = seat.user_id;
        hall_line_.table_no = seat.table;
        hall_line_.chair = seat.chair;
        hall_line_.look_on = seat.look_on;
        tables_.enter.room_configs = seat.room_configs;
        tables_.enter.enter_request_number = 304;
        PLAYER_INFO own{};
        own.user_id = seat.user_id;
        own.hall_value_4 = 44;
        own.chair = seat.chair;
        own.look_on = seat.look_on;
        SetFieldText(own.name, "p" + std::to_string(seat.user_id));
        if (seat.look_on) {
            tables_.lookers[0] = own;
        } else {
            tables_.chairs[static_cast<size_t>(seat.chair)] = own;
        }
    }
    void AddChairPlayer(int chair, int user_id) {
        tables_.chairs[static_cast<size_t>(chair)].user_id = user_id;
        tables_.chairs[static_cast<size_t>(chair)].chair = chair;
    }
    void SetRoomConfigs(int value) { tables_.enter.room_configs = value; }
    void CheckConnection() override { ++connection_checks; }
    void* GetStartRecordBuffer() override { return table_state.data(); }
    // The bytes as the connection hands them over, unchecked by the product's store.
    int StoreTableState(const uint8_t* data, size_t size) override {
        return CGameApp::StoreTableState(data, size);
    }

    int connection_checks = 0;
    std::vector<uint8_t> table_state = std::vector<uint8_t>(kTableStateSize, 0xEE);
};

struct Action {
    int id;
    Bytes body;
};

class RecordingLog : public CGameActionLog {
public:
    void RecordAction(int id, const uint8_t* body, int length) override {
        actions.push_back({id, Bytes(body, body + length)});
    }
    std::vector<Action> actions;
};

// The product's connection, with its own application as the host and its session.
class TestConnection : public CMainConnection {
public:
    explicit TestConnection(CGameApp* app) {
        SetActionLog(&log);
        SetHost(app);
        SetSession(app->GetGameSession());
    }
    ~TestConnection() override { Disconnect(); }
    int GetRequestTimeout(int id) override {
        return timeout_seconds > 0 ? timeout_seconds : CMainConnection::GetRequestTimeout(id);
    }

    RecordingLog log;
    int timeout_seconds = 0;  // above 0: every request waits this long
};

inline std::string KeyHex() {
    std::string hex;
    BytesToHex(codec_test::TestKey(), 16, &hex);
    return hex;
}

// A body of `size` bytes that begins with the seat's request head.
inline Bytes HeadBody(const SeatSpec& seat, size_t size) {
    Bytes body(size, 0);
    StoreU32Le(body.data(), static_cast<uint32_t>(seat.user_id));
    StoreU32Le(body.data() + 4, static_cast<uint32_t>(seat.room));
    StoreU32Le(body.data() + 8, static_cast<uint32_t>(seat.table));
    StoreU32Le(body.data() + 12, static_cast<uint32_t>(seat.chair));
    return body;
}

inline int32_t WordAt(const Bytes& data, size_t offset) {
    return data.size() >= offset + 4 ? static_cast<int32_t>(LoadU32Le(data.data() + offset)) : 0;
}

// Program folder with the packet key, the test server with its game layer, and the calling
// thread as the connections' notify thread.
class ConnectionTest : public client_test::ClientTest {
protected:
    void SetUp() override {
        client_test::ClientTest::SetUp();
        platform::WritePrivateProfileString("KEYS", "PacketKey", KeyHex().c_str(), GameIni());
        server_ = std::make_unique<testbed::TestServer>(socket_test::GameKey());
        game_ = std::make_unique<testbed::GameRequests>(server_.get());
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        connections_.clear();
        apps_.clear();
        inbox_.Drain();  // what the connections posted is freed here
        server_->Stop();
        game_.reset();
        server_.reset();
        client_test::ClientTest::TearDown();
    }

    // A seated application and its connection, connected (not yet entered).
    TestConnection* Open(const SeatSpec& seat = {}) {
        apps_.push_back(std::make_unique<SeatApp>(program_, seat));
        connections_.push_back(std::make_unique<TestConnection>(apps_.back().get()));
        TestConnection* connection = connections_.back().get();
        EXPECT_EQ(connection->SetCipherKey(), 1);
        connection->SetNotifyThread(inbox_.thread());
        int proxy_failed = -1;
        EXPECT_EQ(connection->Connect("", "127.0.0.1", server_->port(), &proxy_failed), 1);
        EXPECT_EQ(proxy_failed, 0);
        return connection;
    }
    // ... and entered.
    TestConnection* Enter(const SeatSpec& seat = {}) {
        TestConnection* connection = Open(seat);
        std::string error;
        EXPECT_EQ(connection->EnterGame(error), 1) << error;
        return connection;
    }
    SeatApp* AppOf(size_t index) { return apps_[index].get(); }

    // The requests of one id the server took.
    std::vector<testbed::ReceivedRequest> RequestsOf(uint32_t id) {
        std::vector<testbed::ReceivedRequest> out;
        for (const testbed::ReceivedRequest& r : server_->Requests()) {
            if (r.request_id == id) {
                out.push_back(r);
            }
        }
        return out;
    }
    // Waits until the server took `count` requests of that id.
    bool WaitForRequestId(uint32_t id, size_t count = 1, int timeout_ms = 5000) {
        const int64_t deadline = socket_test::NowMs() + timeout_ms;
        while (RequestsOf(id).size() < count) {
            if (socket_test::NowMs() > deadline) {
                return false;
            }
            server_->WaitForRequests(server_->Requests().size() + 1, 50);
        }
        return true;
    }
    void ExpectNoViolations() {
        for (const testbed::Violation& v : game_->Violations()) {
            ADD_FAILURE() << "connection " << v.connection << ", request " << v.request_id << ": "
                          << v.what;
        }
    }

    socket_test::Inbox inbox_;
    std::unique_ptr<testbed::TestServer> server_;
    std::unique_ptr<testbed::GameRequests> game_;
    std::vector<std::unique_ptr<SeatApp>> apps_;
    std::vector<std::unique_ptr<TestConnection>> connections_;
};

}  // namespace connection_test
