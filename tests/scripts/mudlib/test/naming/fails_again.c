// A second error after the first report has ended: reported as any error
// without a master error_handler is.

void create() {
    mixed *none = ({ });
    none[3] = 1;
}
