// Socket.IO as script code sees it. The component and the event are in the
// binding list; the handler type is written here.
namespace Quillan.Net {

// A handler of one named event: the component that received it and the event
// (its name and its data as JSON text).
public delegate void MessageEventHandler(object sender, SocketIOEvent e);

}
