// The file manager of the X session test: a small window that starts a drag of one file, as
// `text/uri-list`, when it is pressed, and ends 2 s after the drop (0 when it was taken).
// Usage: kelforge_drag_source FILE X Y   (the window's place on the screen)

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QString file) : m_file(std::move(file)) {
        setWindowTitle("Kelforge drag source");
        setFixedSize(80, 40);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setData("text/uri-list", QUrl::fromLocalFile(m_file).toEncoded() + "\r\n");
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        // The target asks for the data after the drop: the source stays a while to answer.
        QTimer::singleShot(2000, [action] { QApplication::exit(action == Qt::CopyAction ? 0 : 1); });
    }

private:
    QString m_file;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) return 2;
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.move(std::atoi(argv[2]), std::atoi(argv[3]));
    source.show();
    return app.exec();
}
