// The client on libmosquitto against a broker's side of the wire, written
// out byte by byte on a loopback port: what the CONNECT asks (the packet
// size, the will, the user), the answers to publishes, the messages it
// keeps, the fall-back to MQTT 3.1.1, and each failure said in its words.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <thread>

#include "MosquittoClient.h"
#include "MqttSink.h"
#include "TestSocket.h"
#include "WakeUp.h"

namespace {

using namespace std::chrono_literals;

std::string VarInt(std::size_t n) {
  std::string out;
  do {
    char byte = static_cast<char>(n % 128);
    n /= 128;
    if (n > 0) byte = static_cast<char>(byte | 0x80);
    out += byte;
  } while (n > 0);
  return out;
}

std::string Str(const std::string& s) {
  return std::string{static_cast<char>(s.size() >> 8), static_cast<char>(s.size() & 0xff)} + s;
}

std::string Packet(unsigned char type, const std::string& body) {
  return static_cast<char>(type) + VarInt(body.size()) + body;
}

std::string Connack(bool v5, unsigned char code) {
  return v5 ? Packet(0x20, std::string{'\0', static_cast<char>(code), '\0'}) : Packet(0x20, std::string{'\0', static_cast<char>(code)});
}

// One packet from the client, its body parsed as far as the tests need.
struct Received {
  unsigned char type = 0;
  std::string body;
  std::size_t at = 0;

  int byte() { return at < body.size() ? static_cast<unsigned char>(body[at++]) : -1; }
  int two() {
    const int high = byte();
    return high * 256 + byte();
  }
  std::string str() {
    const auto n = static_cast<std::size_t>(two());
    std::string s = body.substr(at, n);
    at += n;
    return s;
  }
  std::size_t varInt() {
    std::size_t n = 0;
    for (std::size_t shift = 0;; shift += 7) {
      const int b = byte();
      if (b < 0) return n;
      n |= static_cast<std::size_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return n;
    }
  }
};

// What the CONNECT asked.
struct Connect {
  int level = 0;
  int flags = 0;
  int keepAlive = 0;
  long maximumPacket = -1;
  std::string clientId, willTopic, willPayload, user, password;
};

Connect ParseConnect(Received p) {
  Connect c;
  p.str();  // "MQTT"
  c.level = p.byte();
  c.flags = p.byte();
  c.keepAlive = p.two();
  if (c.level == 5) {
    const std::size_t end = p.varInt() + p.at;
    while (p.at < end) {
      if (p.byte() == 0x27) c.maximumPacket = (static_cast<long>(p.two()) << 16) + p.two();
    }
  }
  c.clientId = p.str();
  if (c.flags & 0x04) {
    if (c.level == 5) p.at += p.varInt();
    c.willTopic = p.str();
    c.willPayload = p.str();
  }
  if (c.flags & 0x80) c.user = p.str();
  if (c.flags & 0x40) c.password = p.str();
  return c;
}

// The broker's side of one or more connections, run by `script` on a
// thread of its own; every read of it ends within a few seconds.
class WireBroker {
 public:
  explicit WireBroker(std::function<void(WireBroker&)> script) : listener_(TestSocket::Listen(&port_)) {
    thread_ = std::thread([this, script] { script(*this); });
  }
  ~WireBroker() {
    join();
    TestSocket::Close(peer_);
    TestSocket::Close(listener_);
  }
  // Waits for the script's end: what it saw is then the test's to read.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

  bool accept() {
    TestSocket::Close(peer_);
    buffered_.clear();
    peer_ = TestSocket::Accept(listener_, 5s);
    return peer_ >= 0;
  }
  bool read(Received* p) {
    *p = Received{};
    std::string header;
    if (!take(1, &header)) return false;
    p->type = static_cast<unsigned char>(header[0]);
    std::size_t length = 0;
    for (std::size_t shift = 0;; shift += 7) {
      std::string b;
      if (!take(1, &b)) return false;
      length |= static_cast<std::size_t>(b[0] & 0x7f) << shift;
      if ((b[0] & 0x80) == 0) break;
    }
    return take(length, &p->body);
  }
  // The next packet of a type, the pings and others before it passed over.
  bool readType(unsigned char type, Received* p) {
    while (read(p)) {
      if ((p->type & 0xf0) == type) return true;
    }
    return false;
  }
  void send(const std::string& bytes) { TestSocket::Send(peer_, bytes.data(), bytes.size()); }
  void hangUp() {
    TestSocket::Close(peer_);
    peer_ = -1;
  }
  // Waits until the client hangs up (or a few seconds passed).
  void untilClosed() {
    Received p;
    while (read(&p)) {
    }
  }

 private:
  bool take(std::size_t n, std::string* out) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (buffered_.size() < n) {
      char chunk[4096];
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const long got = TestSocket::Receive(peer_, chunk, sizeof chunk, left);
      if (got <= 0) return false;
      buffered_.append(chunk, static_cast<std::size_t>(got));
    }
    *out = buffered_.substr(0, n);
    buffered_.erase(0, n);
    return true;
  }

  int port_ = 0;
  std::intptr_t listener_;
  std::intptr_t peer_ = -1;
  std::string buffered_;
  std::thread thread_;
};

MqttUrl Url(int port, const std::string& user = "", bool tls = false) {
  MqttUrl url;
  url.host = "127.0.0.1";
  url.port = port;
  url.user = user;
  url.tls = tls;
  return url;
}

// Loops until `done` or ten seconds passed.
template <typename Done>
bool LoopUntil(MosquittoClient& client, Done done, std::string* error) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end || !client.loop(20ms, Waitable(), error)) return false;
  }
  return true;
}

TEST(MosquittoClient, AsksItsLimitsAndHearsTheBrokersAnswers) {
  Connect asked;
  std::vector<Received> publishes;
  WireBroker broker([&](WireBroker& b) {
    Received p;
    if (!b.accept() || !b.readType(0x10, &p)) return;
    asked = ParseConnect(p);
    b.send(Connack(true, 0));
    for (int i = 0; i < 2 && b.readType(0x30, &p); ++i) {
      publishes.push_back(p);
      Received copy = p;
      copy.str();
      const int id = copy.two();
      std::string body{static_cast<char>(id >> 8), static_cast<char>(id & 0xff)};
      if (i == 0) {
        body += std::string(1, '\0') + '\0';
      } else {
        const std::string props = "\x1f" + Str("acl");
        body += "\x87" + VarInt(props.size()) + props;
      }
      b.send(Packet(0x40, body));
    }
    if (!b.readType(0x80, &p)) return;
    b.send(Packet(0x90, std::string{p.body[0], p.body[1], '\0', '\x01'}));
    const auto publish = [&b](unsigned char flags, const std::string& topic, const std::string& payload) {
      b.send(Packet(static_cast<unsigned char>(0x30 | flags), Str(topic) + '\0' + payload));
    };
    publish(0x01, "r/a", "ON");
    publish(0x01, "r/big", "123456789");  // past the client's largest
    publish(0x00, "r/b", "x");
    b.untilClosed();
  });
  MqttAccess access;
  access.password = "pw";
  MosquittoClient client(Url(broker.port(), "reader"), access, "kestrova-test", {"r/status", "offline", true});
  client.setLargestReceived(8);
  std::string error;
  ASSERT_TRUE(client.connect(5s, Waitable(), &error)) << error;
  EXPECT_TRUE(client.seesRefusals());
  int first = -1, second = -1;
  std::string why;
  ASSERT_EQ(client.publish({"r/events", "e1", false}, &first, &why), MqttClient::Handed::Sent) << why;
  ASSERT_EQ(client.publish({"r/state", "ON", true}, &second, &why), MqttClient::Handed::Sent) << why;
  std::vector<MqttClient::Answer> answers;
  ASSERT_TRUE(LoopUntil(client, [&] {
    for (auto& a : client.takeAnswers()) answers.push_back(a);
    return answers.size() >= 2;
  }, &error)) << error;
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].id, first);
  EXPECT_TRUE(answers[0].taken);
  EXPECT_EQ(answers[1].id, second);
  EXPECT_FALSE(answers[1].taken);
  EXPECT_EQ(answers[1].why, "not authorized: acl");

  ASSERT_TRUE(client.subscribe("r/+"));
  std::vector<MqttClient::Message> received;
  ASSERT_TRUE(LoopUntil(client, [&] {
    for (auto& m : client.takeReceived()) received.push_back(m);
    return received.size() >= 2;
  }, &error)) << error;
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].topic + "=" + received[0].payload, "r/a=ON");
  EXPECT_TRUE(received[0].retain);
  EXPECT_EQ(received[1].topic + "=" + received[1].payload, "r/b=x");
  EXPECT_FALSE(received[1].retain);
  client.disconnect();
  EXPECT_FALSE(client.loop(10ms, Waitable(), &error));
  EXPECT_EQ(error, "the broker closed the connection");

  broker.join();
  EXPECT_EQ(asked.level, 5);
  EXPECT_EQ(asked.keepAlive, 30);
  EXPECT_EQ(asked.maximumPacket, 8 + static_cast<long>(MosquittoClient::kPacketOverhead));
  EXPECT_EQ(asked.clientId, "kestrova-test");
  EXPECT_EQ(asked.user, "reader");
  EXPECT_EQ(asked.password, "pw");
  EXPECT_EQ(asked.willTopic, "r/status");
  EXPECT_EQ(asked.willPayload, "offline");
  EXPECT_EQ(asked.flags & 0x3c, 0x20 | 0x08 | 0x04) << "a will, retained, QoS 1";
  ASSERT_EQ(publishes.size(), 2u);
  EXPECT_EQ(publishes[0].type, 0x32) << "QoS 1, not retained";
  EXPECT_EQ(publishes[1].type, 0x33) << "QoS 1, retained";
  EXPECT_EQ(publishes[0].str(), "r/events");
}

// Each way a connection fails, said in words of its own; a broker that
// refuses MQTT 5 is asked again in 3.1.1 within the same deadline.
TEST(MosquittoClient, EachFailureOfAConnectionIsSaidInItsOwnWords) {
  using Script = std::function<void(WireBroker&, std::vector<int>*)>;
  const auto answering = [](std::vector<unsigned char> codes) -> Script {
    return [codes](WireBroker& b, std::vector<int>* levels) {
      for (const unsigned char code : codes) {
        Received p;
        if (!b.accept() || !b.readType(0x10, &p)) return;
        const Connect c = ParseConnect(p);
        levels->push_back(c.level);
        b.send(Connack(c.level == 5, code));
      }
      b.untilClosed();
    };
  };
  struct Case {
    const char* name;
    Script script;
    std::string error;  // empty: connected
    std::vector<int> levels;
    bool tls = false;
    bool abandon = false;
  };
  const Case cases[] = {
      {"taken", answering({0}), "", {5}},
      {"MQTT 5 refused, 3.1.1 taken", answering({0x84, 0}), "", {5, 4}},
      {"MQTT 5 refused, then not authorised", answering({0x84, 5}), "Connection Refused: not authorised", {5, 4}},
      {"not authorized", answering({0x87}), "Not authorized", {5}},
      {"bad user name or password", answering({0x86}), "Bad User Name or Password", {5}},
      {"silent",
       [](WireBroker& b, std::vector<int>*) {
         Received p;
         if (b.accept() && b.readType(0x10, &p)) b.untilClosed();
       },
       "no answer from the broker", {}},
      {"hangs up",
       [](WireBroker& b, std::vector<int>*) {
         Received p;
         if (b.accept() && b.readType(0x10, &p)) b.hangUp();
       },
       "the broker closed the connection", {}},
      {"abandoned", [](WireBroker& b, std::vector<int>*) { if (b.accept()) b.untilClosed(); }, "abandoned", {},
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> levels;
    WireBroker broker([&c, &levels](WireBroker& b) { c.script(b, &levels); });
    auto client = std::make_unique<MosquittoClient>(Url(broker.port(), "", c.tls), MqttAccess{}, "kestrova-test",
                                                    MqttClient::Message{});
    WakeUp abandon;
    if (c.abandon) abandon.raise();
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const bool connected = client->connect(c.error.empty() ? 10s : 1s, abandon.waitable(), &error);
    EXPECT_EQ(connected, c.error.empty()) << error;
    if (!connected) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "one deadline for all attempts";
    if (connected) {
      EXPECT_EQ(client->seesRefusals(), c.levels.back() == 5);
    }
    client->disconnect();
    client.reset();  // its socket closed: the broker's script ends
    broker.join();
    EXPECT_EQ(levels, c.levels);
  }
}

// Nobody at the port, a client the library would not make, and a TLS
// handshake answered in plain text: the system's reason, ours, and
// OpenSSL's words after the library's.
TEST(MosquittoClient, NoBrokerAndABrokenHandshakeAreSaid) {
  int port = 0;
  TestSocket::Close(TestSocket::Listen(&port));
  MosquittoClient nobody(Url(port), {}, "kestrova-test", {});
  std::string error;
  EXPECT_FALSE(nobody.connect(5s, Waitable(), &error));
  EXPECT_EQ(error, "Connection refused");

  // A client id the library cannot take (no UTF-8) makes no client at all.
  MosquittoClient unmade(Url(port), {}, "kestrova-\xff", {});
  error.clear();
  EXPECT_FALSE(unmade.connect(5s, Waitable(), &error));
  EXPECT_EQ(error, "cannot make an MQTT client");

  WireBroker broker([](WireBroker& b) {
    Received p;
    if (!b.accept() || !b.read(&p)) return;  // the client's hello
    b.send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    b.untilClosed();
  });
  auto tls = std::make_unique<MosquittoClient>(Url(broker.port(), "", true), MqttAccess{}, "kestrova-test",
                                               MqttClient::Message{});
  error.clear();
  EXPECT_FALSE(tls->connect(5s, Waitable(), &error));
  tls.reset();
  broker.join();
  // "A TLS error occurred: wrong version number" with Debian 12's OpenSSL.
  const std::string library = "A TLS error occurred: ";
  EXPECT_EQ(error.substr(0, library.size()), library);
  EXPECT_GT(error.size(), library.size() + 3);
}

// A broker in a few lines, for what a whole exchange needs: it keeps
// retained messages, sends those of a filter (exact names only) when it
// takes a subscription, sends a publish on to whoever subscribed to its
// topic, and acknowledges each; for one connection, until the client
// leaves.
void Serve(WireBroker& b, std::map<std::string, std::string> retained) {
  Received p;
  if (!b.accept() || !b.readType(0x10, &p)) return;
  b.send(Connack(true, 0));
  std::set<std::string> subscribed;
  const auto deliver = [&b](const std::string& topic, const std::string& payload, bool retain) {
    b.send(Packet(static_cast<unsigned char>(0x30 | (retain ? 1 : 0)), Str(topic) + '\0' + payload));
  };
  while (b.read(&p)) {
    const int type = p.type & 0xf0;
    if (type == 0x80) {
      const std::string id = p.body.substr(0, 2);
      p.at = 2;
      p.at += p.varInt();
      const std::string filter = p.str();
      subscribed.insert(filter);
      b.send(Packet(0x90, id + '\0' + '\x01'));
      if (const auto it = retained.find(filter); it != retained.end()) deliver(it->first, it->second, true);
    } else if (type == 0x30) {
      const std::string topic = p.str();
      const std::string id = p.body.substr(p.at, 2);
      p.at += 2;
      p.at += p.varInt();
      const std::string payload = p.body.substr(p.at);
      b.send(Packet(0x40, id + '\0' + '\0'));
      if ((p.type & 1) != 0) retained[topic] = payload;
      if (subscribed.count(topic) != 0) deliver(topic, payload, false);
    } else if (type == 0xe0) {
      break;
    }
  }
}

// What stands retained for this reader, read at start on a connection of
// its own, with another retained topic beside it when asked.
TEST(MosquittoClient, TheStandingStatusIsReadAsItStands) {
  const ReaderTopics topics{"kestrova/hall/tty"};
  struct Case {
    const char* name;
    std::map<std::string, std::string> retained;
    const char* also;  // nullptr: not asked
    std::string status, alsoFound;
  };
  const Case cases[] = {
      {"both", {{"kestrova/hall/tty/status", "online"}, {"ha/config", "{}"}}, "ha/config", "online", "{}"},
      {"the status alone", {{"kestrova/hall/tty/status", "lost"}, {"ha/config", "{}"}}, nullptr, "lost", ""},
      {"nothing stands", {}, "ha/config", "", ""},
      {"only the other", {{"ha/config", "{\"a\":1}"}}, "ha/config", "", "{\"a\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireBroker broker([&c](WireBroker& b) { Serve(b, c.retained); });
    std::string status = "stale";
    std::string also = c.also != nullptr ? c.also : "";
    std::string error;
    EXPECT_TRUE(MqttSink::StandingStatus(Url(broker.port()), {}, topics, 10s, &status, &error,
                                         c.also != nullptr ? &also : nullptr))
        << error;
    broker.join();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(also, c.alsoFound);
  }
  // No broker: said, and nothing stands.
  int port = 0;
  TestSocket::Close(TestSocket::Listen(&port));
  std::string status = "stale";
  std::string error;
  EXPECT_FALSE(MqttSink::StandingStatus(Url(port), {}, topics, 5s, &status, &error));
  EXPECT_EQ(status, "");
  EXPECT_EQ(error, "Connection refused");
}

}  // namespace
