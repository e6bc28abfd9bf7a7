// SPDX-License-Identifier: GPL-2.0-or-later
/* Error page: "重新加载" goes back to the address that failed, which loads it again.
 * The client shows this page in place of the failed page, so the failed address is
 * the previous entry of the browser's history. */
function retry() {
    if (window.history.length > 1) {
        window.history.back();
    }
}
document.addEventListener("DOMContentLoaded", function () {
    document.getElementById("retry").addEventListener("click", function (e) {
        e.preventDefault();
        retry();
    });
});
