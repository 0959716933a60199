/*
 * Puts the program's icon and menu on the session bus as two virtual objects, one for the item and
 * one for its menu, which read their owner's state when a call comes. rebuild turns the program's
 * Menu into a tree of numbered nodes and a table of actions under the same numbers. A panel
 * fetches the tree with GetLayout and sends a number back in an Event, which finds the action. A
 * change is stored first and signalled after, since the signal makes the panel read again.
 */
#include "platform/linux/session/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <unistd.h>

#include "platform/linux/session/tray_icon.h"

namespace {

// One picture of the icon: width, height and ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    // Four bytes for each pixel, row after row without gaps: a picture of 16 by 16 has 1024.
    QByteArray pixels;
};

// The tool tip as the bus carries it, (sa(iiay)ss). The item fills in only the title and the text;
// the icon's name and pictures stay empty but must still be sent to keep the structure's type.
struct SniToolTip {
    QString iconName;
    QList<SniPixmap> pixmaps;
    QString title;
    QString text;
};

using Node = quillane::session::StatusNotifierItem::Node;

// An item and its properties, as GetGroupProperties answers.
struct ItemProperties {
    int id = 0;
    QVariantMap properties;
};

// One entry of an EventGroup call, (isvu) on the bus. Only the id and the event's name are acted
// on; the other two fields are there because the structure has to be read whole.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

}  // namespace

// These declarations must stand outside every namespace and before the types are first put into a
// QVariant, which is why the unnamed namespace is closed here and opened again below.
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(Node)
Q_DECLARE_METATYPE(ItemProperties)
Q_DECLARE_METATYPE(MenuEvent)

namespace {

// The order of the fields is the format on the bus, here (iiay), and the reading operator must
// keep the same one. The same holds for each pair below.
QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.pixels;
    out.endStructure();
    return out;
}
// Needed although pictures are only sent: qDBusRegisterMetaType asks for both directions of a
// type.
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.pixels;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const ItemProperties& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ItemProperties& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}
// The reader that EventGroup uses, through qdbus_cast, for the clicks a panel sends together.
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

}  // namespace

namespace quillane::session {

// Found by their argument's namespace, as Qt's marshalling looks them up.
QDBusArgument& operator<<(QDBusArgument& out, const Node& node) {
    out.beginStructure();
    out << node.id << node.properties;
    // A D-Bus type can't contain itself, so children travel as variants: the type stays (ia{sv}av)
    // however deep the menu is, and each child comes back to this operator through its variant.
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const Node& child : node.children) out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Node& node) {
    in.beginStructure();
    in >> node.id >> node.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        // The cast runs this operator again for the child, down to nodes whose array is empty.
        node.children.push_back(qdbus_cast<Node>(child.variant()));
    }
    in.endArray();
    in.endStructure();
    return in;
}

namespace {

const QString watcherService = "org.kde.StatusNotifierWatcher";
const QString itemInterface = "org.kde.StatusNotifierItem";
const QString menuInterface = "com.canonical.dbusmenu";
// Panels look for an item at this path when it registers by its service name alone, as
// registerWithWatcher does.
const QString itemPath = "/StatusNotifierItem";
// Panels learn this path from the item's "Menu" property, so it is free to change as long as both
// use this constant.
const QString menuPath = "/MenuBar";
constexpr const char* symbolicIcon = "quillane-symbolic";

// Where the program's icons are: beside the installed program (share/icons), or in the build.
QString iconThemePath() {
    // A program in /usr/bin looks in /usr/share/icons first. The test is for the icon's own file,
    // as a folder of icons may exist without it. With neither place the path is empty, and the
    // panel has only its own themes to search.
    const QString program = QCoreApplication::applicationDirPath();
    for (const QString& folder : {program + "/../share/icons", program + "/icons"}) {
        if (QFileInfo::exists(folder + "/hicolor/symbolic/apps/" + symbolicIcon + ".svg")) return QDir(folder).absolutePath();
    }
    return {};
}

// The icon drawn in four sizes, so that a panel can pick the one nearest to its height. Width and
// height are taken from the image and not from the size asked for, since the icon may give
// another.
QList<SniPixmap> pixmapsOf(const QIcon& icon) {
    QList<SniPixmap> pixmaps;
    for (const int side : {16, 22, 32, 48}) {
        // In this format a pixel has 32 bits and rows have no padding, so all the bytes can be
        // copied in one piece.
        const QImage image = icon.pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        // Each pixel's four bytes in network order: alpha first.
        for (qsizetype at = 0; at + 3 < pixels.size(); at += 4) {
            // On a little-endian machine the pixel 0xFF102030 lies in memory as 30 20 10 FF;
            // swapping the outer and the inner pair makes it FF 10 20 30.
            std::swap(pixels[at], pixels[at + 3]);
            std::swap(pixels[at + 1], pixels[at + 2]);
        }
        pixmaps.push_back({image.width(), image.height(), pixels});
    }
    return pixmaps;
}

// The keys of an item in dbusmenu's words: "Control", "Alt", "Shift", "Super", then the key.
QVariant shortcutOf(const MenuItem& item) {
    // An invalid variant, on which rebuild leaves the "shortcut" property out.
    if (item.keyEquivalent.empty()) return {};
    QStringList keys;
    const unsigned mask = item.keyEquivalentModifierMask;
    // ⌘ alone is Ctrl here (⌘Q quits with Ctrl+Q); beside other modifiers, as in the hot key, Super.
    if ((mask & KeyModifier::control) || mask == KeyModifier::command) keys << "Control";
    if (mask & KeyModifier::option) keys << "Alt";
    if (mask & KeyModifier::shift) keys << "Shift";
    // Option and command with "p" give "Alt", "Super", "p"; command alone has become "Control"
    // above and is not named twice.
    if ((mask & KeyModifier::command) && mask != KeyModifier::command) keys << "Super";
    keys << QString::fromStdString(item.keyEquivalent);
    QDBusArgument shortcut;
    // A shortcut in dbusmenu is a list of key combinations, each a list of strings, so the single
    // one here is wrapped in an outer array.
    shortcut.beginArray(QMetaType::fromType<QStringList>());
    shortcut << keys;
    shortcut.endArray();
    return QVariant::fromValue(shortcut);
}

}  // namespace

// The item: its properties, and what a click on the icon does.
class StatusNotifierItem::ItemObject : public QDBusVirtualObject {
public:
    explicit ItemObject(StatusNotifierItem& owner) : owner_(owner) {}

    // Put together anew for each property call, so there is no copy to keep in step with the
    // owner's image and tool tip.
    QVariantMap properties() const {
        const bool on = owner_.image_ && owner_.image_->palette;
        const QString description = owner_.image_ ? QString::fromStdString(owner_.image_->accessibilityDescription) : "Quillane";
        // The red picture while on; off, the theme's icon in the panel's own colours.
        const QIcon drawn = owner_.image_ ? trayIcon(*owner_.image_) : QIcon();
        // A panel prefers a named icon to the pictures, so the name is left empty while on and the
        // drawn picture shows. "ItemIsMenu" is false so that a plain click arrives as Activate
        // instead of opening the menu. "WindowId" is 0, as the icon belongs to no window.
        return {{"Category", "ApplicationStatus"},
                {"Id", "quillane"},
                {"Title", "Quillane"},
                {"Status", "Active"},
                {"WindowId", 0},
                {"IconThemePath", iconThemePath()},
                {"IconName", on ? QString() : QString(symbolicIcon)},
                {"IconPixmap", QVariant::fromValue(pixmapsOf(drawn))},
                {"IconAccessibleDesc", description},
                {"OverlayIconName", QString()},
                {"OverlayIconPixmap", QVariant::fromValue(QList<SniPixmap>())},
                {"AttentionIconName", QString()},
                {"AttentionIconPixmap", QVariant::fromValue(QList<SniPixmap>())},
                {"AttentionAccessibleDesc", description},
                {"AttentionMovieName", QString()},
                {"ToolTip", QVariant::fromValue(SniToolTip{QString(), {}, "Quillane", owner_.toolTip_})},
                {"ItemIsMenu", false},
                {"Menu", QVariant::fromValue(QDBusObjectPath(menuPath))}};
    }

    // Only a description for those who ask: handleMessage picks its answers by itself, so a new
    // method has to be entered in both.
    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.StatusNotifierItem\">"
               "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
               "<method name=\"SecondaryActivate\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/></method>"
               "<method name=\"ContextMenu\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/></method>"
               "<method name=\"Scroll\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
               "<method name=\"ProvideXdgActivationToken\"><arg type=\"s\" direction=\"in\"/></method>"
               "<signal name=\"NewIcon\"/><signal name=\"NewToolTip\"/><signal name=\"NewTitle\"/>"
               "<signal name=\"NewAttentionIcon\"/><signal name=\"NewOverlayIcon\"/>"
               "<signal name=\"NewStatus\"><arg type=\"s\"/></signal>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False leaves the message to Qt; from here on each path sends a reply, so that no caller
        // waits in vain.
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        // A virtual object gets the calls for its properties as plain messages. Get carries the
        // interface and then the property's name, hence arguments[1]; Set, or an unknown name,
        // ends in the error.
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            const QVariantMap all = properties();
            if (member == "GetAll") return connection.send(message.createReply(QVariant::fromValue(all)));
            if (member == "Get" && arguments.size() == 2 && all.contains(arguments[1].toString())) {
                // Get answers with a variant by its D-Bus signature, so the value is wrapped;
                // unwrapped it would go out under its own type.
                return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(arguments[1].toString())))));
            }
            return connection.send(message.createErrorReply(QDBusError::UnknownProperty, "No such property."));
        }
        // Both kinds of click reach the same callback with the position on the screen. It runs
        // before the reply is sent, so the panel's call lasts as long as it does.
        if ((member == "Activate" || member == "ContextMenu") && arguments.size() == 2) {
            owner_.activate_(arguments[0].toInt(), arguments[1].toInt());
        }
        // Other members, such as Scroll and SecondaryActivate, get an empty reply and do nothing.
        return connection.send(message.createReply());
    }

private:
    StatusNotifierItem& owner_;
};

// The menu, as com.canonical.dbusmenu: its layout, and the clicks on its items.
class StatusNotifierItem::MenuObject : public QDBusVirtualObject {
public:
    explicit MenuObject(StatusNotifierItem& owner) : owner_(owner) {}

    // The types given here must match the operators above: (ia{sv}av) is a Node, (ia{sv}) an
    // ItemProperties and (isvu) a MenuEvent.
    QString introspect(const QString&) const override {
        return "<interface name=\"com.canonical.dbusmenu\">"
               "<property name=\"Version\" type=\"u\" access=\"read\"/>"
               "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
               "<property name=\"Status\" type=\"s\" access=\"read\"/>"
               "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
               "<method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"as\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/><arg type=\"(ia{sv}av)\" direction=\"out\"/></method>"
               "<method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
               "<arg type=\"a(ia{sv})\" direction=\"out\"/></method>"
               "<method name=\"GetProperty\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
               "<method name=\"Event\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"in\"/>"
               "<arg type=\"u\" direction=\"in\"/></method>"
               "<method name=\"EventGroup\"><arg type=\"a(isvu)\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/></method>"
               "<method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>"
               "<method name=\"AboutToShowGroup\"><arg type=\"ai\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/>"
               "<arg type=\"ai\" direction=\"out\"/></method>"
               "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/><arg type=\"a(ias)\"/></signal>"
               "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
               "<signal name=\"ItemActivationRequested\"><arg type=\"i\"/><arg type=\"u\"/></signal>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            // The suffix matters: 3u goes out as an unsigned number, type "u", as the description
            // promises.
            const QVariantMap all{{"Version", 3u}, {"TextDirection", "ltr"}, {"Status", "normal"}, {"IconThemePath", QStringList()}};
            if (member == "GetAll") return connection.send(message.createReply(QVariant::fromValue(all)));
            if (member == "Get" && arguments.size() == 2 && all.contains(arguments[1].toString())) {
                return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(arguments[1].toString())))));
            }
            return connection.send(message.createErrorReply(QDBusError::UnknownProperty, "No such property."));
        }
        if (member == "GetLayout" && !arguments.isEmpty()) {
            // Nothing is built until a change or a panel asks for it, so a first reader gets a
            // built menu here. A menu that is empty is tried again at each call.
            if (owner_.layout_.children.empty()) owner_.rebuild();
            // The first argument is the node to start from, 0 for the whole menu. The depth and
            // the property names that follow are not looked at: the node goes out with everything
            // below it.
            const Node* node = find(owner_.layout_, arguments[0].toInt());
            if (!node) return connection.send(message.createErrorReply(QDBusError::InvalidArgs, "No such item."));
            // The revision lets the panel match this layout with the number in a LayoutUpdated
            // signal.
            return connection.send(message.createReply({owner_.revision_, QVariant::fromValue(*node)}));
        }
        if (member == "GetGroupProperties" && !arguments.isEmpty()) {
            QList<ItemProperties> found;
            for (const int id : qdbus_cast<QList<int>>(arguments[0])) {
                // A number that is not in the layout is left out of the answer and fails nothing
                // else.
                if (const Node* node = find(owner_.layout_, id)) found.push_back({id, node->properties});
            }
            return connection.send(message.createReply(QVariant::fromValue(found)));
        }
        if (member == "Event" && arguments.size() >= 2) {
            click(arguments[0].toInt(), arguments[1].toString());
            return connection.send(message.createReply());
        }
        if (member == "EventGroup" && !arguments.isEmpty()) {
            for (const MenuEvent& event : qdbus_cast<QList<MenuEvent>>(arguments[0])) click(event.id, event.eventId);
            return connection.send(message.createReply(QVariant::fromValue(QList<int>())));
        }
        if (member == "AboutToShow") {
            // The menu shows the state of this moment: built again, and read again.
            owner_.rebuild();
            // True tells the panel that the menu has changed and must be fetched again before it
            // is shown.
            return connection.send(message.createReply(true));
        }
        if (member == "AboutToShowGroup") {
            owner_.rebuild();
            // The first list names the items to fetch again: 0, the root, stands for the whole
            // menu whichever items were asked about. The second is for numbers not found.
            return connection.send(message.createReply({QVariant::fromValue(QList<int>{0}), QVariant::fromValue(QList<int>())}));
        }
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, "No method " + member + " here."));
    }

private:
    // Searches depth first and returns null when the number is nowhere. The pointer leads into the
    // owner's layout and holds only until the next rebuild.
    static const Node* find(const Node& node, int id) {
        if (node.id == id) return &node;
        for (const Node& child : node.children) {
            if (const Node* found = find(child, id)) return found;
        }
        return nullptr;
    }

    // After the answer, as a menu closes before its action runs.
    void click(int id, const QString& event) {
        // Panels also report events such as "opened" and "hovered", which change nothing here.
        if (event != "clicked") return;
        const auto action = owner_.actions_.find(id);
        // Separators, hints and titles without an action have no entry, so a click on them ends
        // here.
        if (action == owner_.actions_.end()) return;
        // The action is copied into the queued call, since a rebuild may empty the table before it
        // runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&owner = owner_, run = action->second] {
            run();
            // The action may have changed a title or a check mark, so the panel is told to read
            // the menu again.
            owner.menuChanged();
        }, Qt::QueuedConnection);
    }

    StatusNotifierItem& owner_;
};

// The menu is given as a pointer to its shared pointer, so that a menu set or replaced later is
// found at the next rebuild; that shared pointer must outlive the item. The service name carries
// the process number, as in "org.kde.StatusNotifierItem-4321-1", which keeps programs apart and
// leaves room for one item in each.
StatusNotifierItem::StatusNotifierItem(std::shared_ptr<Menu>* menu, std::function<void(int, int)> activate)
    : bus_(QDBusConnection::sessionBus()),
      service_(QString("org.kde.StatusNotifierItem-%1-1").arg(getpid())),
      menu_(menu),
      activate_(std::move(activate)),
      item_(std::make_unique<ItemObject>(*this)),
      menuObject_(std::make_unique<MenuObject>(*this)),
      watcher_(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration) {
    // Before the objects are on the bus: Qt can't marshal a type it has not been told of. Lists
    // are types of their own and are registered beside their elements.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<QList<SniPixmap>>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<Node>();
    qDBusRegisterMetaType<ItemProperties>();
    qDBusRegisterMetaType<QList<ItemProperties>>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    // Objects first, then the name, then the watcher: once the watcher knows the name, a panel may
    // call the objects at once.
    bus_.registerVirtualObject(itemPath, item_.get());
    bus_.registerVirtualObject(menuPath, menuObject_.get());
    bus_.registerService(service_);
    // A panel that starts again takes the item again.
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, [this] { registerWithWatcher(); });
    // The signal above tells only of a watcher that appears later; one that runs already has to be
    // told here.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    // The objects are taken off the bus before the members that hold them are destroyed, so that
    // no call reaches a deleted one. Once the application object is gone, the bus is left alone.
    if (!QCoreApplication::instance()) return;
    bus_.unregisterObject(itemPath);
    bus_.unregisterObject(menuPath);
}

bool StatusNotifierItem::hostAvailable() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested first because interface() is null without one.
    return bus.isConnected() && bus.interface()->isServiceRegistered(watcherService);
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, "/StatusNotifierWatcher", watcherService,
                                                       "RegisterStatusNotifierItem");
    call << service_;
    // Sent without waiting for an answer, so a slow or absent watcher doesn't hold up the program.
    bus_.call(call, QDBus::NoBlock);
}

void StatusNotifierItem::setImage(const std::optional<StatusImage>& image) {
    image_ = image;
    // After the image is stored, as the panel answers these signals by reading the properties
    // again.
    for (const char* signal : {"NewIcon", "NewAttentionIcon"}) bus_.send(QDBusMessage::createSignal(itemPath, itemInterface, signal));
    menuChanged();
}

void StatusNotifierItem::setToolTip(const std::string& toolTip) {
    toolTip_ = QString::fromStdString(toolTip);
    bus_.send(QDBusMessage::createSignal(itemPath, itemInterface, "NewToolTip"));
}

void StatusNotifierItem::menuChanged() {
    // Before the signal, so that the revision it carries is that of the new layout. The 0 beside
    // it is the root: the whole menu is to be read again.
    rebuild();
    QDBusMessage signal = QDBusMessage::createSignal(menuPath, menuInterface, "LayoutUpdated");
    signal << revision_ << 0;
    bus_.send(signal);
}

// The program's menu as dbusmenu items, numbered anew.
void StatusNotifierItem::rebuild() {
    // Goes up with each rebuild, also with those that a panel's own call sets off.
    ++revision_;
    actions_.clear();
    layout_ = {0, {{"children-display", "submenu"}}, {}};
    // Without a menu the layout is a bare root and no number has an action.
    if (!*menu_) return;
    Menu& menu = **menu_;
    // Lets the program bring its items up to date, and comes before the walk because it may change
    // them.
    if (menu.menuNeedsUpdate) menu.menuNeedsUpdate(menu);
    int next = 1;
    // A std::function, since it calls itself for submenus. All levels share the counter, so no
    // number occurs twice.
    std::function<void(Node&, const Menu&)> fill = [&](Node& parent, const Menu& items) {
        for (const MenuItem& item : items.items()) {
            // Numbered before its children: A, a submenu B holding C, and then D become 1, 2, 3
            // and 4. The same items in the same order get the same numbers again.
            Node node{next++, {}, {}};
            if (item.isSeparatorItem) {
                node.properties = {{"type", "separator"}};
            } else if (item.view) {
                // A panel's menu shows no slider: the label opens the steps, with the hint first.
                node.properties = {{"label", QString::fromStdString(item.view->label->stringValue())},
                                   {"children-display", "submenu"}};
                // The hint takes the number after the label's and is disabled, so it can be read
                // but not chosen: label 3, hint 4, steps from 5.
                node.children.push_back({next++, {{"label", QString::fromStdString(item.view->hint)}, {"enabled", false}}, {}});
                if (item.view->steps) fill(node, *item.view->steps);
            } else {
                node.properties = {{"label", QString::fromStdString(item.title)}};
                // An item counts as enabled unless it says otherwise, so only the exception is
                // sent.
                if (!item.enabled) node.properties.insert("enabled", false);
                // An item that is not on gets no toggle at all, and is drawn like one that can't
                // be checked.
                if (item.state == ControlState::on) {
                    node.properties.insert("toggle-type", "checkmark");
                    node.properties.insert("toggle-state", 1);
                }
                if (const QVariant keys = shortcutOf(item); keys.isValid()) node.properties.insert("shortcut", keys);
                if (item.submenu) {
                    node.properties.insert("children-display", "submenu");
                    fill(node, *item.submenu);
                }
                // The closure holds its own copy of the item, so it doesn't depend on the menu's
                // list staying as it is.
                if (item.action) actions_[node.id] = [item] { item.action(item); };
            }
            // Moved into its parent last, after its children are filled in and its number has been
            // used for the action.
            parent.children.push_back(std::move(node));
        }
    };
    fill(layout_, menu);
}

}  // namespace quillane::session
