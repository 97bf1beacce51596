/*
 * Gives the input links their receive path and their framing. A receive event run by Process lets
 * the collector read from the transport and pass messages to the owner's callback, while Send
 * reaches the input preparer through prepareFrame. The collector and both preparers work on one
 * shared cipher.
 */
#include "player/connections/base_input_connection.h"

#include "logger/logger.h"
#include "player/session_host.h"
#include "player/player_messages.h"

base_input_connection::base_input_connection(std::string name, SessionHost* host,
                                             std::shared_ptr<ConnectionManager> manager, LinkId link,
                                             std::shared_ptr<AESCryptoAdapter> adapter,
                                             ProtobufMessageCollector::Callback callback, Clock clock)
    : AbstractPlayerConnection(std::move(name), host, manager, link, kKeepAliveSeconds, std::move(clock)),
      mAdapter(std::move(adapter)),
      mCollector(
          std::make_unique<ProtobufMessageCollector>(connectionId(link), std::move(manager), std::move(callback))),
      mInputPreparer(std::make_shared<input_message_preparer>())
{
    mCollector->SetAdapter(mAdapter);
    mInputPreparer->SetAdapter(mAdapter);
    // The destructor's M_BYE bypasses prepareFrame and is framed by this base preparer, so it
    // needs the cipher too.
    preparer().SetAdapter(mAdapter);
    handler().setOnReceiveFunction([this] { mCollector->Collect(); });
    // Built by the input service for its own thread.
    detachOwnerThread();
}

std::shared_ptr<DataMessage> base_input_connection::prepareFrame(int type, const google::protobuf::MessageLite* message)
{
    return mInputPreparer->Prepare(type, message);
}

void base_input_connection::OnError(const ConnectionError& error)
{
    // From here isOpen is false, so quiet sends are dropped until the link has connected anew.
    endHandshake();
    KR_LOG(KR_LOG_INFO, "error %s: operation %d, %s", name().c_str(), error.operation, error.text.c_str());
    host()->pool().post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);
}
