// The node client against real test nodes over HTTP on 127.0.0.1.
#include "winwallet/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testnode/testnode.h"
#include "winwallet/node_methods.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {
namespace {

using testnode::Fault;
using testnode::TestNode;
using namespace std::chrono_literals;

util::Context Bg() { return util::Context::Background(); }

// A URL where nothing listens: a node that was started and stopped again.
std::string DeadURL() {
  TestNode gone;
  EXPECT_TRUE(gone.Start());
  std::string url = gone.URL();
  gone.Stop();
  return url;
}

// Gives the paths in the order they were asked, including those the node answered with 404 or 405.
// The tests read from it which endpoints were tried and which was remembered.
std::vector<std::string> Paths(const TestNode& node) {
  std::vector<std::string> out;
  for (const auto& e : node.Requests()) out.push_back(e.path);
  return out;
}

// Two running nodes for each test. By habit a gets the faults and b stays healthy as the second
// node, so requests in b's log show that a call moved on.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
  }
  TestNode a;
  TestNode b;
};

TEST(CheckNodeURL, Normalises) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"127.0.0.1:18182", "http://127.0.0.1:18182"},
      {"  HTTPS://Node.Example:18182/rpc///  ", "HTTPS://Node.Example:18182/rpc"},
      {"http://localhost:28181/Api/RPC", "http://localhost:28181/Api/RPC"},
      {"\thttp://[::1]:18182/\n", "http://[::1]:18182"},
  };
  for (const auto& c : cases) {
    auto got = CheckNodeURL(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.out) << c.in;
  }
  const std::string refused = "a node URL looks like " + ExampleNodeURL();
  EXPECT_EQ(ExampleNodeURL(), "http://mynode.example:28181/rpc");
  // Another scheme, no text, a missing host and a blank inside the host get one and the same
  // message, which shows an example of a good URL.
  for (std::string bad : {"ftp://node.example/rpc", "", "   ", "http://", "https:///rpc", "http://a b/"}) {
    auto got = CheckNodeURL(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), refused) << bad;
  }
}

TEST(IsLocal, Table) {
  // Local means the name localhost, the two loopback addresses and the private ranges. The 172
  // range needs its second number checked: 16 to 31 is private, while 15 and 32 in the next list
  // are not.
  for (const char* host : {"localhost", "127.0.0.1", "::1", "192.168.0.9", "10.1.2.3", "172.16.0.1", "172.31.255.255"}) {
    EXPECT_TRUE(isLocal(host)) << host;
  }
  for (const char* host : {"172.15.0.1", "172.32.0.1", "100.1.2.3", "127.0.0.2", "localhost.example", "172.x.0.1",
                           "8.8.8.8", "LOCALHOST", ""}) {
    EXPECT_FALSE(isLocal(host)) << host;
  }
}

TEST(Insecure, Table) {
  struct Case {
    const char* url;
    bool insecure;
  } cases[] = {
      {"https://203.0.113.7:18182/rpc", false}, {"https://node.example", false},
      {"http://192.168.1.5:18182/rpc", false},  {"http://127.0.0.1:18182/rpc", false},
      {"http://[::1]:18182/rpc", false},        {"http://203.0.113.7:18182/rpc", true},
      {"http://node.example/rpc", true},        {"http://[::1", true},
      {"not a url at all", true},
  };
  // Plain http is accepted only towards a local host. A URL that cannot be taken apart counts as
  // insecure, so a warning is shown rather than missed.
  for (const auto& c : cases) EXPECT_EQ(Insecure(c.url), c.insecure) << c.url;
}

TEST(Candidates, PathDecides) {
  using V = std::vector<std::string>;
  // A URL without a path leaves open where the RPC endpoint is, so two places are tried in this
  // order. A URL with a path is used as it stands.
  EXPECT_EQ(candidates("http://h:1"), (V{"http://h:1/rpc", "http://h:1/api/rpc"}));
  // The endpoint is appended to the text as given, so a final slash is doubled. NewClient removes
  // such slashes from its URLs beforehand.
  EXPECT_EQ(candidates("http://h:1/"), (V{"http://h:1//rpc", "http://h:1//api/rpc"}));
  EXPECT_EQ(candidates("http://h:1/rpc"), (V{"http://h:1/rpc"}));
  EXPECT_EQ(candidates("http://h:1/x/y"), (V{"http://h:1/x/y"}));
  EXPECT_EQ(candidates("::bad"), (V{"::bad/rpc", "::bad/api/rpc"}));
}

TEST(NewClient, NodeList) {
  // The slashes at the end go first, then a fallback equal to the first node is dropped. Two equal
  // fallbacks both stay: only the comparison with the first node removes anything.
  auto c = NewClient("http://a:1/rpc//", {"http://a:1/rpc/", "http://b:1/rpc/", "http://b:1/rpc", "http://c:1"});
  EXPECT_EQ(c->Nodes(), (std::vector<std::string>{"http://a:1/rpc", "http://b:1/rpc", "http://b:1/rpc", "http://c:1"}));
  EXPECT_EQ(c->URL(), "http://a:1/rpc");
  EXPECT_EQ(c->Current(), "http://a:1/rpc");
}

TEST(ClientFor, PublicNodesFailOverToEachOther) {
  const auto& list = fallbackNodes().at("mainnet");
  ASSERT_EQ(list.size(), 2u);
  Config cfg;
  cfg.Network = "mainnet";
  cfg.Node = list[1];
  // The node chosen by the user comes first and the other public node follows, whichever of the
  // two was chosen.
  EXPECT_EQ(ClientFor(cfg)->Nodes(), (std::vector<std::string>{list[1], list[0]}));
  cfg.Node = list[0];
  EXPECT_EQ(ClientFor(cfg)->Nodes(), list);
  // The comparison with the public list happens before the slash is removed. The URL therefore
  // counts as the user's own node and gets no fallback, although the client ends up with the same
  // address.
  cfg.Node = list[0] + "/";  // not byte for byte a public node
  EXPECT_EQ(ClientFor(cfg)->Nodes(), (std::vector<std::string>{list[0]}));
  cfg.Node = "http://127.0.0.1:18182/rpc";
  EXPECT_EQ(ClientFor(cfg)->Nodes(), (std::vector<std::string>{cfg.Node}));
}

TEST_F(ClientTest, EnvelopeAndIdSequence) {
  auto c = NewClient(a.RPCURL());
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  ASSERT_TRUE(c->Call(Bg(), "getmempool", util::Json{{"note", "<&>"}}));
  auto log = a.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].body, R"({"id":1,"jsonrpc":"2.0","method":"getinfo","params":null})");
  EXPECT_EQ(log[1].body, R"({"id":2,"jsonrpc":"2.0","method":"getmempool","params":{"note":"\u003c\u0026\u003e"}})");
}

TEST_F(ClientTest, EndpointDiscoveryAndMemory) {
  // The node serves /api/rpc only. The first call meets 404 at /rpc and goes on to the second
  // place, and the next call goes there directly: three requests for two calls.
  a.SetPaths({"/api/rpc"});
  auto c = NewClient(a.URL() + "/");
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  EXPECT_EQ(Paths(a), (std::vector<std::string>{"/rpc", "/api/rpc", "/api/rpc"}));

  // A node URL with a path is asked there only.
  b.SetPaths({"/rpc", "/api/rpc"});
  auto d = NewClient(b.URL() + "/rpc");
  ASSERT_TRUE(d->Call(Bg(), "getinfo", nullptr));
  // The endpoint moves while the client is in use. As the URL named /rpc, the client asks there
  // again and reports the 404 without looking elsewhere.
  b.SetPaths({"/api/rpc"});
  auto err = d->Call(Bg(), "getinfo", nullptr);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(),
            "cannot reach a QEL node at " + b.URL() + " (" + b.URL() + "/rpc answered 404 Not Found)");
  EXPECT_EQ(Paths(b), (std::vector<std::string>{"/rpc", "/rpc"}));
}

TEST_F(ClientTest, NotFoundAndMethodNotAllowedTryTheNextCandidate) {
  // The two candidates fail in different ways, /rpc with 405 and /api/rpc with 404, so the message
  // shows which of them was kept.
  a.SetPathStatus("/rpc", 405);
  a.SetPaths({});
  auto c = NewClient(a.URL());
  auto err = c->Call(Bg(), "getinfo", nullptr);
  ASSERT_FALSE(err);
  // The last endpoint's text goes into the message; the URL shown is the node's.
  EXPECT_EQ(err.error().message(),
            "cannot reach a QEL node at " + a.URL() + " (" + a.URL() + "/api/rpc answered 404 Not Found)");
  EXPECT_EQ(Paths(a), (std::vector<std::string>{"/rpc", "/api/rpc"}));
  EXPECT_FALSE(IsRPCError(err.error()));
}

TEST_F(ClientTest, FailoverCallsSwitchedOnceAndRemembers) {
  const std::string dead = DeadURL();
  auto c = NewClient(dead, {b.URL()});
  std::vector<std::pair<std::string, std::string>> switches;
  // The callback gets the node left behind and the node now in use. Only a successful answer from
  // another node triggers it.
  c->SetSwitched([&](const std::string& from, const std::string& to) { switches.emplace_back(from, to); });
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  // Two calls, one switch: the second call starts at b and does not try the dead node again.
  EXPECT_EQ(switches, (std::vector<std::pair<std::string, std::string>>{{dead, b.URL()}}));
  EXPECT_EQ(c->Current(), b.URL());
  EXPECT_EQ(c->URL(), b.URL());
  EXPECT_EQ(Paths(b), (std::vector<std::string>{"/rpc", "/rpc"}));

  // Every node down: the start node's error, in short words.
  b.Stop();
  auto err = c->Call(Bg(), "getinfo", nullptr);
  ASSERT_FALSE(err);
  // Calls now start at b, so the message names b and not the URL the client was made with.
  EXPECT_EQ(err.error().message(), "cannot reach a QEL node at " + b.URL() +
                                       " (connection refused: is the node running and is the port right?)");
  EXPECT_EQ(c->Current(), b.URL());  // failures change nothing
}

TEST_F(ClientTest, NodeRefusalMessageRuleAndNoFailover) {
  // A "message" that is a non-empty text is shown alone, and so is an error that is itself a text.
  // Anything else is shown as compact JSON, so no detail is lost. Even false counts as an error.
  struct Case {
    util::Json error;
    std::string message;
  } cases[] = {
      {{{"code", -32000}, {"message", "bad nonce: expected 3"}}, "bad nonce: expected 3"},
      {"plain words", "plain words"},
      {{{"code", 7}}, R"({"code":7})"},
      {{{"code", 7}, {"message", ""}}, R"({"code":7,"message":""})"},
      {{{"code", 7}, {"message", 12}}, R"({"code":7,"message":12})"},
      {util::Json::array({1, 2}), "[1,2]"},
      {false, "false"},
  };
  for (const auto& c : cases) {
    a.SetFault("getinfo", Fault::ErrorMember(c.error));
    b.ClearLog();
    auto client = NewClient(a.URL(), {b.URL()});
    Info info;
    auto err = client->Call(Bg(), "getinfo", nullptr, &info);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().message(), c.message);
    EXPECT_TRUE(IsRPCError(err.error()));
    // A refusal is an answer from a working node. Asking another node might give a different
    // answer to the same request, so the call ends here.
    EXPECT_EQ(b.Requests().size(), 0u) << "a refusal must not fail over";
  }
}

TEST_F(ClientTest, ResultDecoding) {
  auto c = NewClient(a.URL());
  // No result member, wanted: a decoding failure of that node.
  a.SetFault("getinfo", Fault::Reply({{"jsonrpc", "2.0"}, {"id", 1}}));
  // Passing a place for the result is what makes a missing result an error; the call without one
  // below succeeds.
  Info info;
  auto err = c->Call(Bg(), "getinfo", nullptr, &info);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "the node's answer to getinfo has no result");
  // ... not wanted: success. Null error member counts as none.
  a.SetFault("getinfo", Fault::Reply({{"id", 1}, {"error", nullptr}}));
  EXPECT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  // A null result leaves records and lists empty.
  a.SetFault("getinfo", Fault::WrongResult(nullptr));
  // The old value shows that a null result resets the record, instead of leaving what an earlier
  // call had put there. The list below starts with one element for the same reason.
  info.Height = 9;
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr, &info));
  EXPECT_EQ(info, Info{});
  a.SetFault("getmempool", Fault::WrongResult(nullptr));
  std::vector<RPCTx> txs{RPCTx{}};
  ASSERT_TRUE(c->Call(Bg(), "getmempool", nullptr, &txs));
  EXPECT_TRUE(txs.empty());

  // Values of the wrong type fail with the member named; the full unsigned range is exact.
  struct Case {
    util::Json result;
    std::string error;  // "" = decodes
  } cases[] = {
      {"text", "expected an object"},
      {util::Json::array(), "expected an object"},
      {{{"height", -1}}, "\"height\" should be a whole number from 0 to 18446744073709551615"},
      {{{"height", 1.5}}, "\"height\" should be a whole number from 0 to 18446744073709551615"},
      {{{"height", "7"}}, "\"height\" should be a whole number from 0 to 18446744073709551615"},
      {{{"network", 5}}, "\"network\" should be a text"},
      {{{"mempool", 1.0}}, "\"mempool\" should be a whole number"},
      {{{"height", 18446744073709551615ULL}, {"Network", "mainnet"}, {"peers", -2}, {"tip", nullptr}}, ""},
  };
  for (const auto& tc : cases) {
    a.SetFault("getinfo", Fault::WrongResult(tc.result));
    Info got;
    auto st = c->Call(Bg(), "getinfo", nullptr, &got);
    if (tc.error.empty()) {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(got.Height, 18446744073709551615ULL);
      EXPECT_EQ(got.Network, "mainnet");
      EXPECT_EQ(got.Peers, -2);
    } else {
      ASSERT_FALSE(st) << tc.result.dump();
      EXPECT_EQ(st.error().message(), "the node's answer to getinfo could not be read: " + tc.error);
    }
  }

  // A result that does not decode counts as that node failing: the next node answers.
  a.SetFault("getinfo", Fault::WrongResult("text"));
  // Unlike a refusal, an unreadable result says that this node is no use for the call, so the next
  // one is asked.
  auto two = NewClient(a.URL(), {b.URL()});
  ASSERT_TRUE(two->Call(Bg(), "getinfo", nullptr, &info));
  EXPECT_EQ(info.Network, "mainnet");
  EXPECT_EQ(two->Current(), b.URL());
}

TEST_F(ClientTest, BadRepliesGiveTheirErrorOrTheNextNode) {
  const std::string notJSON = a.URL() + "/rpc did not answer with JSON (is this a QEL node?)";
  const std::string cannot = "cannot reach a QEL node at " + a.URL() + " (";
  // An empty error text means that only the failure is checked, not its wording. The redirect
  // points at b, whose log must stay empty. The huge body has 40 MiB, more than the client reads,
  // so its JSON would be cut off in any case.
  struct Case {
    const char* name;
    Fault fault;
    std::string error;
  } cases[] = {
      {"html", Fault::HTML(), cannot + notJSON + ")"},
      {"array", Fault::Raw("[1,2,3]"), cannot + notJSON + ")"},
      {"server error page", Fault::HTTPStatus(500, "<h1>oops</h1>"), cannot + notJSON + ")"},
      {"redirect", Fault::RedirectTo(b.RPCURL()), cannot + notJSON + ")"},
      {"huge", Fault::HugeBody(40u << 20), cannot + notJSON + ")"},
      {"cut", Fault::CutMidBody(), ""},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    a.ClearLog();
    b.ClearLog();
    a.SetFault("getinfo", tc.fault);
    // The path in the URL leaves one endpoint and no second candidate, so the error shown belongs
    // to the fault under test.
    auto single = NewClient(a.URL() + "/rpc");
    auto err = single->Call(Bg(), "getinfo", nullptr);
    ASSERT_FALSE(err);
    if (!tc.error.empty()) {
      EXPECT_EQ(err.error().message(), tc.error);
    }
    EXPECT_FALSE(IsRPCError(err.error()));
    EXPECT_EQ(b.Requests().size(), 0u) << "redirects are not followed";

    if (tc.fault.kind == Fault::Kind::Huge) continue;  // slow to repeat; the failover is the same
    // The same fault again, now with b in reserve: each of these bad replies must lead to b's good
    // answer.
    auto two = NewClient(a.URL() + "/rpc", {b.URL()});
    Info info;
    ASSERT_TRUE(two->Call(Bg(), "getinfo", nullptr, &info));
    EXPECT_EQ(info.Network, "mainnet");
  }
  // A connection that breaks mid-body is a reading failure, returned as it is.
  a.ClearLog();
  a.SetFault("getinfo", Fault::CutMidBody());
  auto err = NewClient(a.URL() + "/rpc")->Call(Bg(), "getinfo", nullptr);
  ASSERT_FALSE(err);
  // The node was reached and had begun to answer, so the message must not claim that it cannot be
  // reached.
  EXPECT_EQ(err.error().message().find("cannot reach"), std::string::npos) << err.error().message();

  // A connection reset before any answer: a failure to send, so the next candidate is tried.
  a.ClearLog();
  a.SetFault("getinfo", Fault::ResetConnection());
  // Without a path there are two candidates, and the log shows that the reset at /rpc did not keep
  // /api/rpc from being tried.
  err = NewClient(a.URL())->Call(Bg(), "getinfo", nullptr);
  ASSERT_FALSE(err);
  EXPECT_EQ(Paths(a), (std::vector<std::string>{"/rpc", "/api/rpc"}));
  err = NewClient(a.URL() + "/rpc")->Call(Bg(), "getinfo", nullptr);
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().message().starts_with("cannot reach a QEL node at " + a.URL() + " ("))
      << err.error().message();
  EXPECT_FALSE(IsRPCError(err.error()));
  ASSERT_TRUE(NewClient(a.URL(), {b.URL()})->Call(Bg(), "getinfo", nullptr));
}

TEST_F(ClientTest, BodyIsCutAtThirtyTwoMebibytes) {
  // A valid reply padded with blanks: a stray byte past the cap is never read, one byte before it is.
  const std::string reply = R"({"result":{"network":"cut"}})";
  // Builds a body of exactly size bytes: the reply, blanks, and an "x" as the last byte, which
  // makes the JSON invalid if it is read. size - 1 must not be less than the length of the reply,
  // or resize would cut it.
  auto padded = [&](std::size_t size) {
    std::string body = reply;
    body.resize(size - 1, ' ');
    return body + "x";
  };
  auto c = NewClient(a.URL() + "/rpc");
  // With kMaxReplyBytes + 1 bytes the "x" is the first byte past the limit, so what is read is
  // valid. With kMaxReplyBytes it is the last byte read, and decoding fails.
  a.SetFault("getinfo", Fault::Raw(padded(kMaxReplyBytes + 1)));
  Info info;
  ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr, &info));
  EXPECT_EQ(info.Network, "cut");
  a.SetFault("getinfo", Fault::Raw(padded(kMaxReplyBytes)));
  EXPECT_FALSE(c->Call(Bg(), "getinfo", nullptr, &info));
}

TEST_F(ClientTest, CancellationEndsAPendingCall) {
  a.SetFault("getinfo", Fault::StallForever());
  auto c = NewClient(a.URL() + "/rpc");
  auto ctx = Bg().WithCancel();
  // The thread uses ctx by reference. As ctx is declared first, it is destroyed after the jthread,
  // whose destructor waits for the thread to end.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(300ms);
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto err = c->Call(ctx, "getinfo", nullptr);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(err);
  // Callers rely on the kind to tell a cancelled call from a node that failed, so the cancellation
  // must not be wrapped in a "cannot reach" message.
  EXPECT_TRUE(err.error().is(util::ErrorKind::Cancelled));
  EXPECT_EQ(err.error().message(), "context canceled");
  EXPECT_LT(took, 5s);  // far below the 20-second time-out the stall would otherwise reach

  // A deadline ends it the same way, also when another node could answer.
  a.SetFault("getinfo", Fault::StallForever());
  auto two = NewClient(a.URL() + "/rpc", {b.URL()});
  // The deadline covers the whole call, not one node at a time. Once it has passed, b is not asked
  // even though it could answer.
  err = two->Call(Bg().WithTimeout(300ms), "getinfo", nullptr);
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().is(util::ErrorKind::DeadlineExceeded));
  EXPECT_EQ(b.Requests().size(), 0u);

  // An already-ended context sends nothing.
  auto ended = Bg().WithCancel();
  // The context is checked before anything is sent: the node's log stays empty, so no request is
  // under way that the caller has already given up.
  ended.Cancel();
  a.ClearLog();
  EXPECT_FALSE(c->Call(ended, "getinfo", nullptr));
  EXPECT_EQ(a.Requests().size(), 0u);
}

TEST_F(ClientTest, ConnectionsAreReused) {
  auto c = NewClient(a.URL() + "/rpc");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(c->Call(Bg(), "getinfo", nullptr));
  // Fifty calls in a row share one connection, which works only if each reply is read to its end
  // before the next request goes out.
  EXPECT_EQ(a.Connections(), 1u);

  // Shared by threads: at most one connection per concurrent caller.
  a.ClearLog();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(c->Call(Bg(), "getinfo", nullptr));
    });
  }
  // Destroying the jthreads waits for them, so the 4 * 25 = 100 calls are finished before the log
  // is counted.
  threads.clear();
  EXPECT_EQ(a.RequestCount("getinfo"), 100u);
  // An upper limit and not an exact number, because threads that happen not to overlap can take
  // turns on one connection.
  EXPECT_LE(a.Connections(), 4u);
}

TEST(SimplifyNetErr, Table) {
  EXPECT_EQ(simplifyNetErr(nullptr), "no answer");
  // Known phrases are found anywhere in the text, in their exact letter case: "Connection refused"
  // with a capital comes back unchanged. Texts without a known phrase are passed on whole, so
  // unusual causes stay visible.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"dial tcp: connection refused", "connection refused: is the node running and is the port right?"},
      {"No connection could be made because the target machine actively refused it",
       "connection refused: is the node running and is the port right?"},
      {"lookup x: no such host", "unknown host name"},
      {"Client.Timeout exceeded", "timed out"},
      {"context deadline exceeded", "timed out"},
      {"read: i/o timeout", "timed out"},
      {"Connection refused", "Connection refused"},
      {"something else", "something else"},
  };
  for (const auto& c : cases) {
    // The function takes a pointer, since having no error at all is a valid input (the "no answer"
    // case above); e therefore has to live until the call returns.
    util::Error e(c.in);
    EXPECT_EQ(simplifyNetErr(&e), c.out) << c.in;
  }
}

}  // namespace
}  // namespace qel::winwallet
