// The print window's page. Its booklet layout comes with the printing work;
// for now it only shows that it has loaded.
document.getElementById('print').textContent = 'Impression'
